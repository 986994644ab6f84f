#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>

// What the init string of module 45 sets. Names are compared exactly; the
// first NAME=value token of a name counts, the last debug or address token.
struct Options45 {
    int debug_level = 0;                             // "DEBUG"/"DEBUG1" 1, "DEBUG2" 2, "DEBUG3" 3
    std::array<std::uint8_t, 4> first_board{};       // a.b.c.d of "a.b.c.d/n"
    int board_count = 0;                             // n of "a.b.c.d/n", 1..16
    std::uint32_t fifo_report_threshold = 0;         // "PRLOAD=n"; 0: off
    bool report_register_writes = false;             // "PRRSETS"
    std::uint16_t data_port = 30002;                 // "DATAPORT=n"
    std::uint16_t control_port = 30001;              // "CTRLPORT=n"
    std::array<std::uint8_t, 4> host{{10, 0, 0, 1}}; // "HOSTIP=a.b.c.d": the address both sockets bind to
};

// A refused init string: the module code create returns and the text that
// is logged.
class ConfigError : public std::exception {
public:
    ConfigError(int code, std::string message) : code_(code), message_(std::move(message)) {}
    int code() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
};

// Raises ConfigError: -1 without an address token, -2 for more than 16
// boards, -3 for none, -4 for a malformed parameter value, -5 for equal
// ports.
Options45 parse_options45(const char* init);
