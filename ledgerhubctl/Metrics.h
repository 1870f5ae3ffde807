#pragma once
// The Prometheus text exposition (format 0.0.4) of the console's health records: each family
// with its HELP and TYPE lines, names prefixed ledgerhub_, stores labelled store="real" or
// store="demo". A figure the console did not report is left out rather than guessed. The check's
// backup ages and its "no backup" are exported too, so that alert rules apply the check's rule.
// No state.

#include <string>

#include "ledgerhubctl/ConsoleHealth.h"

namespace ledgerhub::ctl {

// up: whether the console answered; without an answer only ledgerhub_up 0 is written.
std::string MetricsExposition(bool up, const ConsoleHealthFields& health);

// A label value with backslash, double quote and line feed escaped as the format demands.
std::string EscapeLabelValue(std::string_view value);

}  // namespace ledgerhub::ctl
