/*
 * Holds the table of set-ups that cases choose from and writes the ini file for one of them. The
 * table is built once, on first use, and callers get references and pointers into it. A set-up's
 * name is put together from its parts and is the key find_setup looks up, so names have to stay
 * unique. ini_text then joins the set-up's own lines with the settings drawn for the case.
 */
#include "ProcessingSetups.h"

namespace start_slices {
namespace {

// With 64-bit words the new signs make a sign a whole 64-bit word; without
// them the upper half of every sign would read as the word of all ones.
const std::string kWideTdc = "TimeTag=1\nNewSigns=YES\n";
// These lines are passed as the set-up's tdc_lines, so they end up under [TDC], not [DLD].
const std::string kWideDld = "nBytes=8\nNewSigns=YES\n";
const std::string kRawHits = "SD_Format=-1\nMultiHitDepth=0\n";

std::string processing_name(int dp_type, int dev_class) {
    std::string name = "dp" + std::to_string(dp_type);
    if (dp_type == 1) name += " class " + std::to_string(dev_class == 0 ? 1 : dev_class);
    return name;
}

// For example "TDC", processing 1, class 2 and width 64 give "TDC, dp1 class 2, 64-bit".
ProcessingSetup setup(const std::string& what, const std::string& det_type, int dp_type, int dev_class,
                      unsigned width, DataKind data, const std::string& tdc, const std::string& dld) {
    std::string name = what + ", " + processing_name(dp_type, dev_class);
    if (width == 64) name += ", 64-bit";
    // The values follow the order of the struct's fields; dp_type and dev_class are both int, so
    // swapping them would still compile.
    return {name, det_type, dp_type, dev_class, width, data, tdc, dld};
}

// A case without a named set-up picks one by its index here, so adding, removing or moving an
// entry changes what existing seeds replay.
std::vector<ProcessingSetup> all_setups() {
    std::vector<ProcessingSetup> s;
    // Data processing one on class 1 reads 16-bit units; classes 1 and 2
    // should read the same words alike.
    for (int dp : {0, 1, 12}) {
        // 12 is a shorthand for processing one on class 2, so the three rounds give dp0, dp1 class
        // 1 and dp1 class 2.
        const int type = dp == 12 ? 1 : dp;
        const int dev_class = dp == 12 ? 2 : 0;
        s.push_back(setup("TDC", "TDC", type, dev_class, 32, DataKind::TdcHits, "", ""));
        s.push_back(setup("2DDLD quads", "2DDLD", type, dev_class, 32, DataKind::Quads, "", kRawHits));
        s.push_back(setup("1DDLD pairs", "1DDLD", type, dev_class, 32, DataKind::PairHits, "", kRawHits));
    }
    s.push_back(setup("2DDLD quads", "2DDLD", 2, 0, 32, DataKind::Quads, "", kRawHits));
    for (const int dp : {0, 1, 12}) {
        const int type = dp == 12 ? 1 : dp;
        const int dev_class = dp == 12 ? 2 : 0;
        s.push_back(setup("2DDLD positions", "2DDLD", type, dev_class, 32, DataKind::Positions, "", ""));
    }
    s.push_back(setup("2DDLD positions", "2DDLD", 2, 0, 32, DataKind::Positions, "", ""));
    s.push_back(setup("4QDLD positions", "4QDLD", 0, 0, 32, DataKind::Positions, "", ""));
    s.push_back(setup("8SDLD positions", "8SDLD", 0, 0, 32, DataKind::Positions, "", ""));
    // The older loops of their own: the processing number does not choose
    // them.
    s.push_back(setup("2DDLDHR", "2DDLDHR", 0, 0, 32, DataKind::HrHits, "", "SD_Format=-1\n"));
    s.push_back(setup("Counter1", "COUNTER1", 0, 0, 32, DataKind::Counts, "", ""));

    s.push_back(setup("TDC", "TDC", 0, 0, 64, DataKind::TdcHits, kWideTdc, ""));
    // With 64-bit words processing one is listed on class 2 only, so twin_class finds no partner
    // and the classes are not compared.
    s.push_back(setup("TDC", "TDC", 1, 2, 64, DataKind::TdcHits, kWideTdc, ""));
    for (const int dp : {0, 2})
        s.push_back(setup("2DDLD positions", "2DDLD", dp, 0, 64, DataKind::Positions, kWideDld, ""));
    s.push_back(setup("2DDLD positions", "2DDLD", 1, 2, 64, DataKind::Positions, kWideDld, ""));
    for (const int dp : {0, 2})
        s.push_back(setup("2DDLD quads", "2DDLD", dp, 0, 64, DataKind::Quads, kWideTdc, kRawHits));
    s.push_back(setup("2DDLDHR", "2DDLDHR", 0, 0, 64, DataKind::HrHits, "TimeTag=1\n", "SD_Format=-1\n"));
    return s;
}

} // namespace

const std::vector<ProcessingSetup>& processing_setups() {
    // Never changed after it is built, so the pointer a FuzzCase keeps stays valid until the
    // program's static objects are destroyed.
    static const std::vector<ProcessingSetup> setups = all_setups();
    return setups;
}

const ProcessingSetup* find_setup(const std::string& name) {
    for (const ProcessingSetup& s : processing_setups())
        if (s.name == name) return &s;
    // choose_setup dereferences the result unchecked, so a chosen name has to pass valid_choice
    // first.
    return nullptr;
}

std::string ini_text(const ProcessingSetup& setup, const CaseSettings& settings, const std::string& word_file) {
    std::string text = "[TDC]\nConfVsn=1\nSimulationDataFile=" + word_file + "\n" + setup.tdc_lines;
    // Has to come before the next section header, since a key belongs to the section above it. The
    // search avoids writing NewSigns twice for set-ups that bring it along.
    if (settings.new_signs && setup.tdc_lines.find("NewSigns") == std::string::npos) text += "NewSigns=YES\n";
    if (settings.subdevice_mask != 1) text += "SubdeviceMask=" + std::to_string(settings.subdevice_mask) + "\n";
    if (!setup.dld_lines.empty()) text += "[DLD]\n" + setup.dld_lines;
    text += "[device]\ndev_count=1\ndet_type=" + setup.det_type + "\n";
    // Class 0 writes no line, which leaves the choice to the library's default.
    if (setup.dev_class != 0) text += "dev_class=" + std::to_string(setup.dev_class) + "\n";
    text += "[control]\nSimulation=1\nLog1Level=ERROR\ndpType=" + std::to_string(setup.dp_type) + "\n";
    return text;
}

} // namespace start_slices
