#pragma once

namespace device {

// Which texts a proxy knows for the transport modules' own return codes:
// only the object form with status information knows -15.
enum class ModuleErrorTable { Basic, WithStatusInfo };

// Text of a module return code, used inside the library's own messages
// (module codes never reach a client as return codes).
const char* module_error_text(int code, ModuleErrorTable table);

} // namespace device
