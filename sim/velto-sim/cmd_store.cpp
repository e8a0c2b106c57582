// velto-sim store: inspects and maintains the data stores of a simulated device, and writes
// to them as the measuring firmware would (see docs/datastore.md).
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "DeviceBoard.h"
#include "config/DataLoggerInit.h"
#include "config/GlobalParams.h"
#include "datastore/StoreData.h"
#include "datastore/StoreFill.h"
#include "platform/device.h"
#include "platform/text.h"
#include "platform/time.h"

namespace velto_sim {
namespace {

// Inspects and changes one data store of a simulated device, working on the CStoreData class.
// RunStore validates the whole command line first, then attaches the device, opens the store and
// carries out one action. Info prints the table of contents beside what the files themselves yield
// and returns without closing the store explicitly; the other actions share one path that closes
// it, prints a result code and turns that into the exit code. Marking first rebuilds a table of
// contents that is not trusted.
const char kUsage[] =
    "usage: velto-sim store DIR STORE ACTION [ARGS...]\n"
    "\n"
    "STORE is datalogger, screenshots or demodwave. ACTION is one of:\n"
    "  info                     the counters, one line per used TOC position, what the files\n"
    "                           on the flash hold, and whether the TOC is trusted\n"
    "  rebuild                  rebuild the TOC from the files, as the shell does\n"
    "  remove-marked            delete the data sets marked for deletion, as the shell does\n"
    "  fill N [--multi M] [--seed S]\n"
    "                           write N new data sets (M of them multi-part) as the firmware\n"
    "                           would, with files, a saved TOC and the published checksum\n"
    "  mark INDEX...            mark data sets for deletion by index (decimal or 0x hex)\n";

// Ties the name typed on the command line to the store's folder, file extension and checksum slot.
// The folder ends in a backslash.
struct StoreInfo {
    const char* name;
    const wchar_t* folder;
    const wchar_t* extension;
    eDL_STORE store;
};

const StoreInfo kStores[] = {
    {"datalogger", L"DataLogger\\", L"dat", DL_STORE_DATALOGGER},
    {"screenshots", L"ScreenShots\\", L"png", DL_STORE_SCREENSHOTS},
    {"demodwave", L"DemodWave\\", L"wma", DL_STORE_DEMODWAVE},
};

// The store's EEPROM checksum slot: the functions the shell's stores get, reaching the CPU
// module EEPROM of the device's simulated board.
sSTORE_CALLBACKS StoreChecksumCallbacks(const StoreInfo& store) { return *DL_GetStoreCallbacks(store.store); }

// The stores' root as the global parameters give it (their built-in default, as the tool
// reads no product's parameter files).
std::wstring InternalRoot() {
    wchar_t root[MAX_PATH];
    COMMON_GetInternalRootPath(root, MAX_PATH);
    return root;
}

// Gives "?" for a state outside the three known ones, so a damaged entry can still be listed.
const char* StateName(ULONG state) {
    switch (state) {
        case datastore::kStateFree: return "free";
        case datastore::kStateMarked: return "marked";
        case datastore::kStateValid: return "valid";
        default: return "?";
    }
}

std::string TimeText(const FILETIME& time) {
    SYSTEMTIME st{};
    // A zero time means there is none and would otherwise print as a date in 1601. A time that
    // cannot be converted also shows as "-".
    if (datastore::FileTimeValue(time) == 0 || !FileTimeToSystemTime(&time, &st)) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

// Lists the extensions of the companion slots in use, separated by commas. A slot without a known
// extension appears by number, so slot 2 becomes "slot2"; an entry with none gives "-" to keep the
// column filled.
std::string Companions(const CStoreToc& toc, const sSTORE_ENTRY& entry) {
    std::string out;
    for (unsigned slot = 0; slot < datastore::kCompanionSlots; ++slot) {
        if (entry.abCompanion[slot] == 0) continue;
        if (!out.empty()) out += ",";
        std::string name = PLAT_WideToUtf8(toc.CompanionExtension(slot));
        out += name.empty() ? "slot" + std::to_string(slot) : name;
    }
    return out.empty() ? "-" : out;
}

int Info(CStoreData& store) {
    CStoreToc& toc = *store.Toc();
    const sSTORE_COUNTERS& c = toc.Counters();
    std::printf("counters: part total %" PRIu32 ", file total %" PRIu32 ", pending deletions %" PRIu32
                ", valid sets %" PRIu32 ", used entries %" PRIu32 ", total bytes %" PRIu32 ", pending bytes %" PRIu32
                ", needs sort %s\n",
                c.ulPartTotal, c.ulFileTotal, c.ulPendingDeletions, c.ulValidSets, c.ulUsedEntries, c.ulTotalBytes,
                c.ulPendingBytes, c.bNeedsSort ? "yes" : "no");
    std::printf("%-8s %-6s %-6s %-5s %-10s %-5s %-7s %-5s %-10s %-19s %s\n", "position", "state", "index", "multi",
                "incomplete", "files", "highest", "parts", "bytes", "newest", "companions");
    // The counter is capped at the size of the table, so a wrong value in it cannot send the loop
    // past the last position.
    const unsigned used = std::min<ULONG>(c.ulUsedEntries, datastore::kStorePositions);
    for (unsigned p = 0; p < used; ++p) {
        const sSTORE_ENTRY& e = toc.Entry(p);
        std::printf("%-8u %-6s 0x%04" PRIX32 " %-5s %-10s %-5" PRIu32 " %-7" PRIu32 " %-5" PRIu32 " %-10" PRIu32
                    " %-19s %s\n",
                    p, StateName(e.ulState), e.ulIndex, e.bMulti ? "yes" : "no", e.bIncomplete ? "yes" : "no",
                    e.ulFileCount, e.ulHighestPart, e.ulPartCount, e.ulBytes, TimeText(e.ftNewest).c_str(),
                    Companions(toc, e).c_str());
    }
    const int verdict = store.VerifyToc();
    ULONG sets = 0;
    // Counts over all positions instead of the used ones, independently of the counters. Marked
    // sets are included, as their data stays until remove-marked deletes it.
    for (unsigned p = 0; p < datastore::kStorePositions; ++p) {
        ULONG state = toc.Entry(p).ulState;
        if (state == datastore::kStateValid || state == datastore::kStateMarked) ++sets;
    }
    // The comparison line is left out when no table could be computed from the files; the rest of
    // the report still appears.
    if (std::unique_ptr<CStoreToc> files = store.ComputeToc()) {
        std::printf("files on the flash: %" PRIu32 " data sets, %" PRIu32 " files, %" PRIu32
                    " bytes (the TOC: %" PRIu32 " data sets, %" PRIu32 " files, %" PRIu32 " bytes)\n",
                    files->ValidSets(), files->FileTotal(), files->TotalBytes(), sets, c.ulFileTotal, c.ulTotalBytes);
    }
    std::printf("TOC files: %s\n", toc.FilesPresent() ? "present" : "missing or damaged");
    std::printf("VerifyToc: %d (%s)\n", verdict, verdict == 0 ? "trusted" : "not trusted: the store needs reorganisation");
    return kExitOk;
}

// A decimal or 0x hex number not above `limit`; a sign, a number too large for the type
// or anything after the digits is refused rather than wrapped.
bool ParseNumber(const std::string& text, unsigned long* value, unsigned long limit = 0xFFFFFFFFul) {
    // Insisting on a leading digit matters because strtoull would skip blanks and accept a sign,
    // turning "-1" into a huge number.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number fail.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // The end pointer must have reached the terminator: "12x" stops at the x and is refused. The
    // limit is tested on the wide type, before the cast could cut anything off.
    if (errno == ERANGE || end == nullptr || *end != '\0' || parsed > limit) return false;
    *value = static_cast<unsigned long>(parsed);
    return true;
}

// A store whose TOC is not trusted is rebuilt before the firmware's writes, as marks and
// registrations in an untrustworthy TOC would be meaningless.
void RebuildIfUntrusted(CStoreData& store) {
    if (store.TocInvalid()) {
        std::printf("TOC not trusted: rebuilding it first\n");
        // The empty function means that this rebuild reports no progress, unlike the rebuild
        // action.
        store.Rebuild({});
    }
}

int RunStore(const std::vector<std::string>& args);

const Command kCommand = {"store", "inspect and maintain a device's data stores", kUsage, &RunStore};
VELTO_SIM_COMMAND(kCommand);

int RunStore(const std::vector<std::string>& args) {
    const Command& command = kCommand;
    if (args.size() < 3) {
        return UsageError(command, "DIR, STORE and ACTION are required");
    }
    const StoreInfo* info = nullptr;
    for (const StoreInfo& candidate : kStores) {
        if (args[1] == candidate.name) info = &candidate;
    }
    if (info == nullptr) {
        return UsageError(command, "unknown store '" + args[1] + "'");
    }
    const std::string& action = args[2];
    // Holds what follows the action. The size check above guarantees at least three arguments, so
    // the range is valid and may be empty.
    std::vector<std::string> rest(args.begin() + 3, args.end());

    // The seed stays 1 unless --seed is given, so plain fill runs pass the same seed.
    unsigned long count = 0, multi = 0, seed = 1;
    std::vector<unsigned> indices;
    if (action == "fill") {
        if (rest.empty() || !ParseNumber(rest[0], &count)) {
            return UsageError(command, "fill needs the number of data sets");
        }
        // Walks in pairs after the count. For "fill 10 --multi 3 --seed 7" i is 1 and then 3, and
        // target points at the variable that the option sets. An unknown option or a missing value
        // ends in the same error.
        for (std::size_t i = 1; i < rest.size(); i += 2) {  // option and value
            unsigned long* target = rest[i] == "--multi" ? &multi : rest[i] == "--seed" ? &seed : nullptr;
            if (target == nullptr || i + 1 >= rest.size() || !ParseNumber(rest[i + 1], target)) {
                return UsageError(command, "bad fill option '" + rest[i] + "'");
            }
        }
        // Multi-part sets are part of the count, not additional to it. The test follows the loop
        // because the options may come in either order.
        if (multi > count) {
            return UsageError(command, "--multi is larger than the number of data sets");
        }
    } else if (action == "mark") {
        if (rest.empty()) {
            return UsageError(command, "mark needs at least one index");
        }
        for (const std::string& text : rest) {
            unsigned long index = 0;
            // Only positions of the TOC can hold a data set: anything else would wrap onto one.
            if (!ParseNumber(text, &index, datastore::kStorePositions - 1)) {
                return UsageError(command, "bad index '" + text + "' (0 to " +
                                               std::to_string(datastore::kStorePositions - 1) + ")");
            }
            indices.push_back(static_cast<unsigned>(index));
        }
    } else if ((action != "info" && action != "rebuild" && action != "remove-marked") || !rest.empty()) {
        return UsageError(command, "unknown action or extra arguments: '" + action + "'");
    }

    std::string error;
    // Comes after all argument checks, so a mistyped command never reaches the device. The path
    // and the checksum functions below are fetched once it is attached.
    if (!AttachDeviceWithBoard("store", args[0], &error)) {
        return Fail("store", error);
    }
    // Joined without a separator, so the root has to end in a backslash of its own.
    const std::wstring root = InternalRoot() + info->folder;
    const sSTORE_CALLBACKS callbacks = StoreChecksumCallbacks(*info);
    // Takes the callbacks by address. They are declared before the store and thus outlive it,
    // including its destructor.
    CStoreData store(root.c_str(), info->extension, &callbacks);
    if (store.Toc() == nullptr) {
        return Fail("store", "not enough memory for the table of contents");
    }
    std::printf("store %s: %s (%s)\n", info->name, PLAT_WideToUtf8(root).c_str(), PLAT_WideToUtf8(info->extension).c_str());

    int exit = kExitOk;
    eReturnCode rc = RET_OK;
    if (action == "info") {
        return Info(store);  // the store is released without writing
    }
    if (action == "rebuild") {
        // The function given here prints a line for every percentage reported to it. A failure is
        // explained at once and still reaches the common result line below.
        rc = store.Rebuild([](int percent) { std::printf("progress %d\n", percent); });
        if (rc != RET_OK) {
            std::printf("the TOC files could not be written or the checksum not stored: the store stays untrusted\n");
        }
    } else if (action == "remove-marked") {
        rc = store.RemoveMarkedSets(
            [](int percent, unsigned remaining) { std::printf("progress %d remaining %u\n", percent, remaining); });
    } else if (action == "fill") {
        std::vector<unsigned> written;
        rc = datastore::FillStore(store, static_cast<unsigned>(count), static_cast<unsigned>(multi),
                                  static_cast<unsigned>(seed), &written);
        std::printf("wrote %zu data sets\n", written.size());
    } else if (action == "mark") {
        // Has to come before MarkSets, since an index is looked up in the table of contents and a
        // rebuild may change what that table holds.
        RebuildIfUntrusted(store);
        std::vector<unsigned> unknown;
        rc = datastore::MarkSets(store, indices, &unknown);
        for (unsigned index : unknown) std::printf("no data set with index %u (0x%04X)\n", index, index);
        // An index that matches no data set makes the command fail even though the store reports
        // RET_OK, so a script notices it.
        if (!unknown.empty() && rc == RET_OK) exit = kExitFailure;
    }
    // Closed before the result is printed. The store's own code decides first: any value but
    // RET_OK is a failure, and otherwise the exit code set by the action stands.
    store.Close();
    std::printf("result %d\n", static_cast<int>(rc));
    return rc == RET_OK ? exit : kExitFailure;
}

}  // namespace
}  // namespace velto_sim
