#pragma once

#include <cstdint>

// Fixed English text of a library return code; "Unknown error" for any code
// without one. Never null, never longer than 62 characters.
const char* error_text(int32_t code) noexcept;
