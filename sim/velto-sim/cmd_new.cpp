// velto-sim new DIR: a fresh device from the demo template.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Command.h"
#include "DeviceFolder.h"

#ifndef VELTO_DEVICE_TEMPLATE_DIR
#error "VELTO_DEVICE_TEMPLATE_DIR must name the device template folder"
#endif

namespace velto_sim {
namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: velto-sim new DIR\n"
    "\n"
    "Creates a fresh simulated device in DIR from the demo template (fs/, registry.reg,\n"
    "board.ini, run/). The device's program files are symbolic links to the programs built\n"
    "beside velto-sim:\n"
    "  fs/NAND Flash/VeltoShell.exe    -> VeltoShell\n"
    "  fs/Windows/explorer.exe         -> explorer\n"
    "  fs/NAND Flash/FirmwareHost.exe  -> FirmwareHost (when it has been built)\n"
    "DIR must not exist yet: an existing device is never overwritten.\n";

struct ProgramLink {
    const char* devicePath;  // below DIR/fs
    const char* binary;      // in the tool folder
    bool required;
};

const ProgramLink kPrograms[] = {
    {"NAND Flash/VeltoShell.exe", "VeltoShell", true},
    {"Windows/explorer.exe", "explorer", true},
    {"NAND Flash/FirmwareHost.exe", "FirmwareHost", false},
};

// Copies the template, leaving out the placeholders that only keep empty folders in git.
bool CopyTemplate(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::create_directories(to, ec);
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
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
    if (ec) {
        *error = "cannot read the template " + from.string() + ": " + ec.message();
        return false;
    }
    fs::create_directories(to / "run", ec);
    return true;
}

int Run(const std::vector<std::string>& args);

const Command kNew = {"new", "create a device folder from the demo template", kUsage, &Run};

int Run(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return UsageError(kNew, args.empty() ? "DIR is missing" : "too many arguments");
    }
    if (args[0].empty() || args[0][0] == '-') {
        return UsageError(kNew, "unknown option '" + args[0] + "'");
    }
    const fs::path dir = args[0];
    std::error_code ec;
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
        const fs::path binary = fs::absolute(tools / program.binary, ec);
        if (!fs::exists(binary, ec)) {
            continue;
        }
        const fs::path link = dir / "fs" / program.devicePath;
        fs::create_directories(link.parent_path(), ec);
        fs::create_symlink(binary, link, ec);
        if (ec) {
            error = "cannot link " + link.string() + ": " + ec.message();
            fs::remove_all(dir, ec);
            return Fail("new", error);
        }
    }
    std::printf("created device %s\n", dir.string().c_str());
    return kExitOk;
}

VELTO_SIM_COMMAND(kNew);

}  // namespace
}  // namespace velto_sim
