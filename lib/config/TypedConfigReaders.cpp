/*
 * Builds and prints the line that reports a configuration key which gave no usable value.
 */
#include "config/TypedConfigReaders.h"

#include "core/Log1.h"

namespace config {

std::string check_message(const std::string& name) { return "Configuration check: " + name + " is undefined\n"; }

void print_check_message(const std::string& message) { log1().log_d1("%s", message.c_str()); }

} // namespace config
