// Compressed backups through the provider ABI: the same rows back as from a plain backup, and
// damaged or hostile images refused before the live database is touched.

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "provider/CompressedLayout.h"
#include "provider/ImageChecksum.h"
#include "tests/provider/BackupTexts.h"
#include "tests/provider/ProviderFixture.h"

namespace ledgerhub::test {
namespace {

using provider::CompressedHeader;

// BackupStatement ends inside its WITH list, so a further option is added with a comma.
std::string CompressedBackupStatement(const std::string& database, const std::string& path) {
    return BackupStatement(database, path) + ", COMPRESSION";
}

// A compressed image taken apart, to be changed and put together again whole in structure.
struct CImageParts {
    // frames and raw run in parallel, one entry a chunk in image order; raw marks a chunk stored
    // without compression. Tests change the fields directly and then call Bytes.
    CompressedHeader header;
    std::vector<std::string> frames;
    std::vector<bool> raw;

    // The layout is header, then the frames back to back, then the index, so the index starts at
    // header length plus bodyBytes, and each frame is found by adding up the lengths before it.
    // The decoded results are dereferenced unchecked: pass only a whole image.
    explicit CImageParts(const std::string& bytes) {
        const auto headerBytes = provider::HeaderLength(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        header = *provider::DecodeHeader({data, *headerBytes});
        const std::size_t indexAt = *headerBytes + header.bodyBytes;
        const auto chunks = *provider::DecodeIndex(
            {data + indexAt, provider::IndexLength(header.ChunkCount())}, header);
        std::size_t at = *headerBytes;
        for (const provider::StoredChunk& chunk : chunks) {
            frames.push_back(bytes.substr(at, chunk.length));
            raw.push_back(chunk.raw);
            at += chunk.length;
        }
    }

    // Lengths, index, index checksum and bodyBytes are worked out afresh from the frames, so a
    // changed frame still fits its surroundings. The other header fields go out as the test left
    // them, which is how a false imageBytes gets into a file. The header is encoded last because
    // it carries the two values set just before.
    std::string Bytes() {
        std::vector<provider::StoredChunk> chunks;
        std::string body;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            chunks.push_back(
                {static_cast<std::uint32_t>(frames[i].size()), i < raw.size() && raw[i]});
            body += frames[i];
        }
        const std::vector<std::uint8_t> index = provider::EncodeIndex(chunks);
        provider::CImageChecksum indexChecksum;
        indexChecksum.Update(index);
        header.indexChecksum = indexChecksum.Value();
        header.bodyBytes = body.size();
        const std::vector<std::uint8_t> encoded = provider::EncodeHeader(header);
        return std::string(encoded.begin(), encoded.end()) + body +
               std::string(index.begin(), index.end());
    }
};

// ZSTD_compressBound gives the largest size the result can need, so the buffer is big enough from
// the start; it is then cut to the length that ZSTD_compress returns.
std::string Frame(const std::string& content) {
    std::string frame(ZSTD_compressBound(content.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), content.data(), content.size(), 1));
    return frame;
}

class CompressedBackupTest : public CProviderTest {
protected:
    // VRN_Data over several chunks, with names in two scripts, prices, and a run of random
    // blobs that no compressor shrinks.
    void Fill() {
        ASSERT_TRUE(Connect(u"VRN_Data"));
        ASSERT_EQ(Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n "
                          u"where i < 60000) insert into tblStockIn(ProductID, InDate, Quantity, "
                          u"UnitPrice, Note) select i % 97 + 1, date('2024-01-01', '+' || "
                          u"(i % 365) || ' days'), i % 7 + 1, (i % 1000) / 10.0, "
                          u"case i % 3 when 0 then '进货 第' || i || '批' when 1 then "
                          u"'returned ' || hex(randomblob(4)) else '' end from n"),
                  60000);
        ASSERT_EQ(Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n "
                          u"where i < 97) insert into tblProduct(Code, Name, CostPrice) "
                          u"select printf('P%05d', i), '商品 ' || i || ' item', i * 1.25 from n"),
                  97);
        // 40 blobs of 100000 random bytes make about 4 MB that will not shrink, which is where the
        // chunks stored as they are come from.
        ASSERT_EQ(Execute(u"with recursive n(i) as (select 1 union all select i + 1 from n "
                          u"where i < 40) insert into tblOperateInfo(Code, Flag, Info, Time) "
                          u"select 'blob', 0, randomblob(100000), '2024-01-01 00:00:00' from n"),
                  40);
        api.CloseDBConnection();
    }

    // Every row of every store table, in order.
    std::string Rows(const std::string& database) const {
        // The table's name goes before its rows, so rows that turn up under another table make the
        // texts differ. Ordering by rowid makes the text of two databases comparable.
        std::string rows;
        for (const char* table : {"tblUpdate", "tblOperateInfo", "tblProduct", "tblStockIn",
                                  "tblStock", "sysprocedures"}) {
            const auto run =
                Ctl({"query", database, std::string("select * from ") + table + " order by rowid"});
            EXPECT_EQ(run.exitCode, 0) << run.errors;
            rows += std::string(table) + "\n" + run.output;
        }
        return rows;
    }

    // The header row's fields.
    std::vector<std::string> HeaderFields(const std::string& backup) const {
        const auto run =
            Ctl({"query", "master", "RESTORE HEADERONLY FROM DISK = " + Quoted(backup)});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        // Starting with one empty field means that n tabs give n + 1 fields and that empty ones at
        // the end are kept: a plain backup's row ends in two empty times and still has eight
        // fields. Line ends are dropped, so this suits a single row only.
        std::vector<std::string> fields(1);
        for (const char c : run.output) {
            if (c == '\t') {
                fields.emplace_back();
            } else if (c != '\n') {
                fields.back() += c;
            }
        }
        return fields;
    }

    // The logical names are those of VRN_Data whatever the new database is called; only the files
    // they are moved to carry the new name. In these tests 100 stands for a statement that went
    // through and 0 for one that was refused.
    std::string Restored(const std::string& backup, const std::string& name) {
        EXPECT_EQ(
            BackupOrRestore(RestoreStatement(name, backup,
                                             Move("VRN_Data", Data() + name + ".mdf") + ", " +
                                                 Move("VRN_Data_Log", Data() + name + "_Log.ldf"))),
            100)
            << backup;
        return Rows(name);
    }
};

TEST_F(CompressedBackupTest, CompressedAndPlainBackupsRestoreToTheSameRows) {
    Fill();
    ASSERT_TRUE(Connect(u"master"));
    const std::string plain = Root() + "plain.bak";
    // The name has a character outside ASCII and a quote, so the path is tested through quoting
    // and file access as well.
    const std::string compressed = Root() + "店's compressed.bak";
    ASSERT_EQ(BackupOrRestore(BackupStatement("VRN_Data", plain)), 100);
    ASSERT_EQ(BackupOrRestore(CompressedBackupStatement("VRN_Data", compressed)), 100);
    const auto databaseBytes = std::filesystem::file_size(Data() + "VRN_Data.mdf");
    const auto compressedBytes = std::filesystem::file_size(compressed);
    // More than three chunks means at least four, so the chunks numbered 1 and 2 are full ones and
    // not the shorter end of the image.
    ASSERT_GT(databaseBytes, 3u * provider::kCompressedChunkBytes);
    // The compressed file must take less than three quarters of the database's size. The bound is
    // loose because the random blobs keep their full size.
    EXPECT_LT(compressedBytes * 4, databaseBytes * 3);
    const CImageParts parts(ReadFile(compressed));
    EXPECT_NE(std::count(parts.raw.begin(), parts.raw.end(), true), 0);
    EXPECT_NE(std::count(parts.raw.begin(), parts.raw.end(), false), 0);

    // As SQL Server reports them: the database's size, and what the file takes; a plain image
    // has no times.
    const std::string database = std::to_string(databaseBytes);
    EXPECT_EQ(HeaderFields(plain),
              (std::vector<std::string>{"VRN_Data", "1", "0", "1", database, database, "", ""}));
    const std::vector<std::string> header = HeaderFields(compressed);
    ASSERT_EQ(header.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 6),
              (std::vector<std::string>{"VRN_Data", "1", "1", "1", database,
                                        std::to_string(compressedBytes)}));
    // The times differ from run to run, so only the length of the text is checked. Written from
    // year down to second, such texts sort as the times do, and the next check can compare start
    // and end as strings.
    EXPECT_EQ(header[6].size(), std::string("2026-12-18 08:59:17").size());
    EXPECT_LE(header[6], header[7]);
    EXPECT_EQ(
        Ctl({"query", "master", "RESTORE FILELISTONLY FROM DISK = " + Quoted(compressed)}).output,
        Ctl({"query", "master", "RESTORE FILELISTONLY FROM DISK = " + Quoted(plain)}).output);
    EXPECT_EQ(BackupOrRestore(VerifyStatement(compressed)), 100);

    const std::string live = Rows("VRN_Data");
    EXPECT_EQ(Restored(plain, "FromPlain"), live);
    EXPECT_EQ(Restored(compressed, "FromCompressed"), live);
    EXPECT_EQ(Ctl({"query", "FromCompressed", "DBCC CHECKDB (FromCompressed)"}).output, "ok\n");

    // The copy taken before a restore, which leaves the database restoring, and the way back.
    const std::string undo = Root() + "undo.bak";
    ASSERT_TRUE(Connect(u"master"));
    // NORECOVERY joins the same WITH list, after COMPRESSION.
    ASSERT_EQ(BackupOrRestore(CompressedBackupStatement("FromCompressed", undo) + ", NORECOVERY"),
              100);
    ASSERT_EQ(BackupOrRestore(RestoreStatement("FromCompressed", undo, "REPLACE")), 100);
    EXPECT_EQ(Rows("FromCompressed"), live);
}

// Each damaged copy is refused by verification and by a restore over the live database, which
// keeps its rows and files; those whose structure is whole still list their files.
TEST_F(CompressedBackupTest, DamagedAndHostileImagesAreRefusedAndTheLiveDatabaseStays) {
    Fill();
    ASSERT_TRUE(Connect(u"master"));
    const std::string backup = Root() + "good.bak";
    ASSERT_EQ(BackupOrRestore(CompressedBackupStatement("VRN_Data", backup)), 100);
    const std::string good = ReadFile(backup);
    const CImageParts parts(good);
    // The header's length is what remains of the file once body and index are taken off.
    const std::size_t headerBytes =
        good.size() - parts.header.bodyBytes - provider::IndexLength(parts.header.ChunkCount());
    const std::size_t middle = headerBytes + parts.header.bodyBytes / 2;

    struct Case {
        std::string name;
        std::string bytes;
        // Whether RESTORE FILELISTONLY should still answer: true where header and index agree with
        // the file and only the content of a chunk is wrong. Verification and restore must refuse
        // either kind.
        bool wholeInStructure;
    };
    std::vector<Case> cases;
    auto flipped = [&](std::size_t at) {
        std::string bytes = good;
        // Exclusive or with 0x10 turns one bit over, so the byte differs whatever it was.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        return bytes;
    };
    cases.push_back({"cut by one byte", good.substr(0, good.size() - 1), false});
    cases.push_back({"cut in half", good.substr(0, good.size() / 2), false});
    cases.push_back({"header only", good.substr(0, headerBytes), false});
    cases.push_back({"a byte appended", good + '\0', false});
    cases.push_back({"flipped in the header's names", flipped(80), false});
    cases.push_back({"flipped in the body", flipped(middle), true});
    cases.push_back({"flipped in the index", flipped(good.size() - 8), false});
    cases.push_back({"foreign bytes after the magic",
                     good.substr(0, 8) + std::string(good.size() - 8, 'x'), false});
    {
        // A frame that decompresses to more than its chunk, the index and header made to fit.
        CImageParts bigger = parts;
        // The frame itself is valid and unpacks to 4096 bytes too many. Its raw flag is cleared,
        // or the frame would count as stored content.
        bigger.frames[1] = Frame(std::string(parts.header.chunkBytes + 4096, 'a'));
        bigger.raw[1] = false;
        cases.push_back({"a frame larger than its chunk", bigger.Bytes(), true});
        CImageParts two = parts;
        // The two halves add up to exactly one chunk, so the unpacked size is right and only the
        // number of frames is wrong.
        two.frames[1] = Frame(std::string(parts.header.chunkBytes / 2, 'a')) +
                        Frame(std::string(parts.header.chunkBytes / 2, 'a'));
        two.raw[1] = false;
        cases.push_back({"two frames in one chunk's place", two.Bytes(), true});
        CImageParts swapped = parts;
        // Each frame takes its raw flag along, so both still unpack to full chunks and only their
        // places in the image are wrong.
        std::swap(swapped.frames[1], swapped.frames[2]);
        // vector<bool> hands out proxy objects instead of bool references, which std::swap does
        // not accept in standard C++; its own static swap does.
        std::vector<bool>::swap(swapped.raw[1], swapped.raw[2]);
        cases.push_back({"frames swapped", swapped.Bytes(), true});
        CImageParts notDatabase = parts;
        notDatabase.frames[0] = Frame(std::string(parts.header.chunkBytes, '\0'));
        notDatabase.raw[0] = false;
        // A chunk stored as it is has no frame to fail: only the checksum finds a change.
        const auto rawChunk = std::find(parts.raw.begin(), parts.raw.end(), true);
        ASSERT_NE(rawChunk, parts.raw.end());
        CImageParts rawFlipped = parts;
        rawFlipped.frames[static_cast<std::size_t>(rawChunk - parts.raw.begin())][100] ^= 1;
        cases.push_back({"flipped in a chunk stored as it is", rawFlipped.Bytes(), true});
        cases.push_back({"no database header", notDatabase.Bytes(), true});
    }
    {
        // A small file claiming a database of a petabyte: the frame index it would need is not
        // there.
        CImageParts claim = parts;
        // Bytes does not touch imageBytes, so the claim of 2^50 bytes reaches the file while
        // frames and index keep their real number.
        claim.header.imageBytes = std::uint64_t{1} << 50;
        cases.push_back({"a huge claim in a small file", claim.Bytes(), false});
    }

    const std::string dataFile = Data() + "VRN_Data.mdf";
    // The moves name the live database's own files, so together with REPLACE a restore that went
    // ahead would overwrite them.
    const std::string moves =
        Move("VRN_Data", dataFile) + ", " + Move("VRN_Data_Log", Data() + "VRN_Data_Log.ldf");
    // Rows and file list are taken before the first damaged copy is tried and compared once after
    // the last, so a difference means that one of the cases changed something, not which one.
    const std::string live = Rows("VRN_Data");
    const std::vector<std::string> dataFiles = FilesIn(Data());
    for (const Case& c : cases) {
        const std::string path = Root() + "damaged.bak";
        WriteFile(path, c.bytes);
        ASSERT_TRUE(Connect(u"master"));
        EXPECT_EQ(BackupOrRestore(VerifyStatement(path)), 0) << c.name;
        EXPECT_EQ(BackupOrRestore("RESTORE FILELISTONLY FROM DISK = " + Quoted(path)),
                  c.wholeInStructure ? 100 : 0)
            << c.name;
        EXPECT_EQ(BackupOrRestore(RestoreStatement("VRN_Data", path, "REPLACE, " + moves)), 0)
            << c.name;
        // BackupOrRestore gives only a number, so the statement runs once more through Ctl for the
        // text of its error.
        const auto verify = Ctl({"exec", "master", VerifyStatement(path)});
        EXPECT_TRUE(verify.errors.find("not whole") != std::string::npos ||
                    verify.errors.find("damaged") != std::string::npos)
            << c.name << ": " << verify.errors;
    }
    EXPECT_EQ(Rows("VRN_Data"), live);
    // An equal list also shows that no refused restore left a partly written file behind.
    EXPECT_EQ(FilesIn(Data()), dataFiles);
}

// An image whole in structure that claims more than the disk holds: frames of zeros, a few
// bytes each, for a terabyte. The restore refuses it before writing anything.
TEST_F(CompressedBackupTest, AClaimLargerThanTheDiskIsRefusedBeforeAByteIsWritten) {
    ASSERT_TRUE(Connect(u"master"));
    const std::string backup = Root() + "good.bak";
    ASSERT_EQ(BackupOrRestore(CompressedBackupStatement("VRN_Demo", backup)), 100);
    CImageParts bomb(ReadFile(backup));
    // This has to be set before the frames are added, since ChunkCount is read from the changed
    // header below.
    bomb.header.imageBytes = std::uint64_t{1} << 40;
    const std::string zeros = Frame(std::string(bomb.header.chunkBytes, '\0'));
    // resize keeps the backup's real frames at the front and fills up behind them with copies of
    // one small frame, so the index has an entry for each claimed chunk and the structure is
    // whole.
    bomb.frames.resize(bomb.header.ChunkCount(), zeros);
    bomb.raw.resize(bomb.frames.size(), false);
    const std::string bombFile = Root() + "bomb.bak";
    WriteFile(bombFile, bomb.Bytes());
    // The test needs less than 1 TiB free where the data lies; with more, the claim would fit and
    // it stops here. The next line makes sure that the file itself stays under 64 MiB.
    ASSERT_LT(std::filesystem::space(Data()).available, bomb.header.imageBytes);
    ASSERT_LT(std::filesystem::file_size(bombFile), std::uint64_t{64} << 20);

    const std::vector<std::string> dataFiles = FilesIn(Data());
    const auto restore = Ctl({"exec", "master", RestoreStatement("VRN_Demo", bombFile, "REPLACE")});
    EXPECT_NE(restore.exitCode, 0);
    // The message is checked because other refusals fail as well: this one must come from the
    // check of free space.
    EXPECT_NE(restore.errors.find("no room for"), std::string::npos) << restore.errors;
    EXPECT_EQ(FilesIn(Data()), dataFiles);
    ASSERT_TRUE(Connect(u"VRN_Demo"));
    // The live database still opens and holds its row, although the statement said REPLACE.
    EXPECT_EQ(Scalar(u"select count(*) from tblUpdate"), 1);
}

}  // namespace
}  // namespace ledgerhub::test
