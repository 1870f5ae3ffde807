// Config.lst as setupdeck reads it: any bytes, UTF-8 or GB18030.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

#include "setupdeck/ConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    setupdeck::ParseConfigText(bytes);
    return 0;
}
