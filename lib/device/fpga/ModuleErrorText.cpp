/*
 * Maps a module's negative return codes to message text. The table argument matters for a single
 * code, and codes without a case of their own, such as -16 or 5, share the final text.
 */
#include "device/fpga/ModuleErrorText.h"

namespace device {

const char* module_error_text(int code, ModuleErrorTable table) {
    switch (code) {
    case -1: return "unknown error";
    case -2: return "entity is not initialized";
    case -3: return "fpga init stage1 failed";
    case -4: return "fpga init stage2 failed";
    case -5: return "fpga init stage3 failed";
    case -6: return "fpga reset failed";
    case -7: return "could not write fpga register";
    case -8: return "could not read fpga register";
    case -9: return "device is already open";
    case -10: return "device with a given serial is not found";
    case -11: return "descriptor table is full. no device could be opened";
    case -12: return "communication timeout";
    case -13: return "low level library 1";
    case -14: return "low level library 2";
    case -15:
        // With the Basic table the code leaves the switch and gets the fallback text, just as an
        // unlisted code does.
        if (table == ModuleErrorTable::WithStatusInfo) return "selected status info not supported";
        break;
    case -20: return "connection to the device lost";
    default: break;
    }
    return "unkown error";
}

} // namespace device
