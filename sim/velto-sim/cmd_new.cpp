// velto-sim new DIR: a fresh device from the demo template.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Command.h"
#include "DeviceBoard.h"
#include "DeviceFolder.h"
#include "config/DataLoggerInit.h"
#include "datastore/StoreData.h"
#include "datastore/StoreFill.h"
#include "platform/text.h"
#include "platform/time.h"

#ifndef VELTO_DEVICE_TEMPLATE_DIR
#error "VELTO_DEVICE_TEMPLATE_DIR must name the device template folder"
#endif

namespace velto_sim {
namespace {

namespace fs = std::filesystem;

// Builds a device folder in stages: check what can be checked, copy the template, link the
// programs, fill the stores. Run does the checks before it writes anything, and after that a
// reported failure removes the whole folder, so no half-made device is left behind. That removal
// relies on the first check, that nothing existed under the name. The stores come last because
// filling them attaches to the new folder as a device, which needs the copied files in place.
const char* const kUsage =
    "usage: velto-sim new DIR\n"
    "\n"
    "Creates a fresh simulated device in DIR from the demo template (fs/, registry.reg,\n"
    "board.ini, run/). The device's program files are symbolic links to the programs built\n"
    "beside velto-sim:\n"
    "  fs/NAND Flash/VeltoShell.exe    -> VeltoShell\n"
    "  fs/Windows/explorer.exe         -> explorer\n"
    "  fs/NAND Flash/FirmwareHost.exe  -> FirmwareHost (when it has been built)\n"
    "  fs/NAND Flash/TestFirmware.exe  -> TestFirmware (when it has been built)\n"
    "Its three data stores hold what a firmware would have left: data sets of each kind\n"
    "(single and multi-part, some with companion files), a saved TOC whose checksum is\n"
    "published in the CPU module EEPROM, and a few sets marked for deletion (written as\n"
    "`velto-sim store DIR STORE fill` and `... mark` do). The EEPROM holds no product\n"
    "information yet: the first boot restores it from \"DevConfig.ini\", as on a new\n"
    "instrument.\n"
    "DIR must not exist yet: an existing device is never overwritten.\n";

// What the demo device's stores hold: data sets, how many of them multi-part, the seed of
// their sizes and contents, and the indices marked for deletion (one multi-part set each).
struct DemoStore {
    eDL_STORE store;
    const char* name;
    unsigned sets;
    unsigned multi;
    unsigned seed;
    // Indices of the data sets to mark; each must be below sets, or the store counts as not
    // filled.
    std::vector<unsigned> marked;
};

// For example, the first row writes 36 data sets, 6 of them multi-part, from seed 11 and then
// marks sets 1, 9 and 20. The seeds differ from store to store.
const DemoStore kDemoStores[] = {
    {DL_STORE_DATALOGGER, "datalogger", 36, 6, 11, {1, 9, 20}},
    {DL_STORE_SCREENSHOTS, "screenshots", 30, 4, 12, {2, 17}},
    {DL_STORE_DEMODWAVE, "demodwave", 24, 5, 13, {0, 12}},
};

// Fills the stores of the new device as its firmware would have, through the device's
// board so that the checksums land in its CPU module EEPROM.
bool FillDemoStores(const fs::path& dir, std::string* error) {
    if (!AttachDeviceWithBoard("new", dir, error)) return false;
    // The stores' pacing sleeps are for the device's user interface, not for a tool.
    platform::SetTimeScale(0);
    for (const DemoStore& demo : kDemoStores) {
        wchar_t root[MAX_PATH];
        DL_GetStoreRoot(demo.store, root);
        CStoreData store(root, DL_GetStoreDesc(demo.store).pwszExtension, DL_GetStoreCallbacks(demo.store));
        std::vector<unsigned> written;
        std::vector<unsigned> unknown;
        // Marking picks from the sets just written, so it follows the filling and is skipped when
        // that failed.
        eReturnCode rc = datastore::FillStore(store, demo.sets, demo.multi, demo.seed, &written);
        if (rc == RET_OK) rc = datastore::MarkSets(store, demo.marked, &unknown);
        // Closed before the result is judged, so the error return below does not leave the store
        // open.
        store.Close();
        // RET_OK alone is not enough: too few sets written, or an index that matched no set, also
        // fails the device.
        if (rc != RET_OK || written.size() != demo.sets || !unknown.empty()) {
            *error = Join({"cannot fill the ", demo.name, " store (result ", std::to_string(rc), ")"});
            return false;
        }
        std::printf("  %-11s %u data sets (%u multi-part), %zu marked for deletion\n", demo.name, demo.sets,
                    demo.multi, demo.marked.size());
    }
    return true;
}

struct ProgramLink {
    const char* devicePath;  // below DIR/fs
    const char* binary;      // in the tool folder
    // A missing required program stops the command before anything is written; a missing optional
    // one just gets no link.
    bool required;
};

const ProgramLink kPrograms[] = {
    {"NAND Flash/VeltoShell.exe", "VeltoShell", true},
    {"Windows/explorer.exe", "explorer", true},
    {"NAND Flash/FirmwareHost.exe", "FirmwareHost", false},
    {"NAND Flash/TestFirmware.exe", "TestFirmware", false},
};

// Copies the template, leaving out the placeholders that only keep empty folders in git.
bool CopyTemplate(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::create_directories(to, ec);
    // The walk reports a folder before its contents, so each target folder exists by the time its
    // files are copied. Stepping with increment(ec) puts read errors into ec, where ++ would
    // throw.
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The path relative to the template gives the place in the device: from/fs/a.txt goes to
        // to/fs/a.txt.
        const fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory()) {
            fs::create_directories(target, ec);
        } else if (it->path().filename() != ".gitkeep") {
            fs::copy_file(it->path(), target, ec);
        }
        if (ec) {
            *error = "cannot copy " + it->path().string() + ": " + ec.message();
            return false;
        }
    }
    // Copy errors have returned inside the loop, so an error here comes from opening or walking
    // the template.
    if (ec) {
        *error = "cannot read the template " + from.string() + ": " + ec.message();
        return false;
    }
    // Made here so that the device has its run folder even if the template brings none; an
    // existing one is left alone.
    fs::create_directories(to / "run", ec);
    return true;
}

int Run(const std::vector<std::string>& args);

const Command kNew = {"new", "create a device folder from the demo template", kUsage, &Run};

int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return UsageError(kNew, args.empty() ? "DIR is missing" : "too many arguments");
    }
    // Refuses a leading dash, so a mistyped option does not become a folder of that name.
    if (args[0].empty() || args[0][0] == '-') {
        return UsageError(kNew, "unknown option '" + args[0] + "'");
    }
    const fs::path dir = args[0];
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone also counts as
    // existing.
    if (fs::exists(fs::symlink_status(dir, ec))) {
        return Fail("new", Join({"'", dir.string(), "' already exists; a device is never overwritten"}));
    }
    const fs::path templateDir = VELTO_DEVICE_TEMPLATE_DIR;
    if (!fs::is_directory(templateDir, ec)) {
        return Fail("new", "the device template '" + templateDir.string() + "' is missing");
    }
    const fs::path tools = ToolDir();
    for (const ProgramLink& program : kPrograms) {
        if (program.required && !fs::exists(tools / program.binary, ec)) {
            return Fail("new", "the program '" + (tools / program.binary).string() + "' has not been built");
        }
    }

    std::string error;
    if (!CopyTemplate(templateDir, dir, &error)) {
        fs::remove_all(dir, ec);
        return Fail("new", error);
    }
    for (const ProgramLink& program : kPrograms) {
        // The link must hold an absolute path: a relative target would be looked up from the
        // link's own folder inside the device, not from the current one.
        const fs::path binary = fs::absolute(tools / program.binary, ec);
        if (!fs::exists(binary, ec)) {
            continue;
        }
        const fs::path link = dir / "fs" / program.devicePath;
        // The template may lack the folder that the link goes into, such as fs/Windows.
        fs::create_directories(link.parent_path(), ec);
        fs::create_symlink(binary, link, ec);
        if (ec) {
            error = "cannot link " + link.string() + ": " + ec.message();
            fs::remove_all(dir, ec);
            return Fail("new", error);
        }
    }
    // Printed before the filling so that the line per store appears beneath it.
    std::printf("created device %s\n", dir.string().c_str());
    if (!FillDemoStores(dir, &error)) {
        fs::remove_all(dir, ec);
        return Fail("new", error);
    }
    return kExitOk;
}

VELTO_SIM_COMMAND(kNew);

}  // namespace
}  // namespace velto_sim
