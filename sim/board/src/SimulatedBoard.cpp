/*
 * Presents the simulated hardware to programs as drivers, storage and a status file. OpenDriver()
 * checks the name and hands out a DriverInstance, whose IoControl() takes the board lock,
 * refreshes the configuration and passes the request to Impl::Call(). Chip() maps an I2C bus and
 * address to the chip model behind it. The Impl methods here take no lock themselves, so the
 * public methods take it before they touch shared state. A board made by FromDevice() follows
 * changes of board.ini while it runs, and InstallSimulatedBoard() connects such a board to the
 * platform layer.
 */
#include "sim_board/SimulatedBoard.h"

#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BoardImpl.h"
#include "platform/device.h"
#include "platform/file.h"
#include "platform/text.h"

namespace sim_board {
namespace {

constexpr DWORD kSdHostHandle = 0x5D400001;

// Identifies one state of a file without reading it. Returns false and leaves *stamp untouched
// when the file cannot be examined.
bool StampOf(const std::filesystem::path& file, FileStamp* stamp) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    stamp->device = st.st_dev;
    // A file replaced by rename gets another inode, so the change shows even when size and time
    // happen to match.
    stamp->inode = st.st_ino;
    stamp->size = st.st_size;
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
    stamp->mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// "FPG1:" / "fpg1" -> the driver; false for names the board does not have.
bool ParseDriverName(const std::wstring& name, DriverKind* kind) {
    std::wstring n = name;
    // One trailing colon is dropped, and the comparison below ignores case. An unknown name leaves
    // *kind unset, so callers must test the result before using it.
    if (!n.empty() && n.back() == L':') n.pop_back();
    struct Entry {
        const wchar_t* name;
        DriverKind kind;
    };
    static const Entry kDrivers[] = {
        {L"FPG1", DriverKind::Fpga}, {L"DDC1", DriverKind::Ddc}, {L"PMI1", DriverKind::Pmi},
        {L"GIO1", DriverKind::Gpio}, {L"SPI1", DriverKind::Spi}, {L"PWM1", DriverKind::Pwm},
        {L"ROT1", DriverKind::Rot},  {L"I2C1", DriverKind::I2c1}, {L"I2C2", DriverKind::I2c2},
        {L"I2C3", DriverKind::I2c3},
    };
    for (const Entry& e : kDrivers) {
        if (wcsicmp(n.c_str(), e.name) == 0) {
            *kind = e.kind;
            return true;
        }
    }
    return false;
}

// Follows the same rule as the driver names: one trailing colon and the case do not matter, so
// "dsk1:" matches.
bool SameStore(const std::wstring& name) {
    std::wstring n = name;
    if (!n.empty() && n.back() == L':') n.pop_back();
    return wcsicmp(n.c_str(), L"DSK1") == 0;
}

// An open driver handle. It has no state of its own besides the driver kind, so several handles of
// one driver act on the same board. The board pointer is not owned: the board must outlive its
// handles, which is why InstallSimulatedBoard() does not destroy boards.
class DriverInstance : public platform::StreamDriverInstance {
public:
    DriverInstance(SimulatedBoard::Impl* board, DriverKind kind) : m_board(board), m_kind(kind) {}
    BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                   DWORD* error) override {
        // Held for the whole call, so that neither another thread nor a configuration reload
        // changes the board halfway through a request.
        std::lock_guard<std::mutex> guard(m_board->lock);
        m_board->RefreshForCall();
        return m_board->Call(m_kind, code, in, inSize, out, outSize, returned, error);
    }

private:
    SimulatedBoard::Impl* m_board;
    DriverKind m_kind;
};

// Writes whole hertz without an exponent: 6.0e9 becomes "6000000000".
std::string FormatHz(double hz) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

}  // namespace

const char* DriverName(DriverKind kind) {
    switch (kind) {
        case DriverKind::Fpga: return "FPG1";
        case DriverKind::Ddc: return "DDC1";
        case DriverKind::Pmi: return "PMI1";
        case DriverKind::Gpio: return "GIO1";
        case DriverKind::Spi: return "SPI1";
        case DriverKind::Pwm: return "PWM1";
        case DriverKind::Rot: return "ROT1";
        case DriverKind::I2c1: return "I2C1";
        case DriverKind::I2c2: return "I2C2";
        case DriverKind::I2c3: return "I2C3";
    }
    return "?";
}

std::filesystem::path BoardStatusFile(const std::filesystem::path& deviceRoot) {
    return deviceRoot / "run" / "board-status.ini";
}

// The models get pointers into this object's own config, not into `initial`. RfBoard keeps its
// pointer, so a later assignment to config reaches it without a rebuild. The four accessory
// EEPROMs share one settings record but have separate files, so their contents stay apart.
SimulatedBoard::Impl::Impl(const BoardConfig& initial, const std::filesystem::path& root, bool file)
    : config(initial),
      deviceRoot(root),
      iniPath(root / "board.ini"),
      fromFile(file),
      traceFromEnvironment(TraceRequestedByEnvironment()),
      fpga(&config.fpga, FpgaStateFile(BoardStateDir(root) / "fpga-configured")),
      ddc(&config.ddc),
      rf(&config.rf),
      mainboardTemp(&config.mainboardTemp),
      rfTemp(&config.rfTemp),
      cpuEeprom(EepromFile(BoardStateDir(root) / "eeprom-cpu-module.bin"), &config.cpuEeprom),
      mainboardEeprom(EepromFile(BoardStateDir(root) / "eeprom-mainboard.bin"), &config.mainboardEeprom),
      rfEeprom(EepromFile(BoardStateDir(root) / "eeprom-rf-board.bin"), &config.rfEeprom),
      antennaEeprom(EepromFile(BoardStateDir(root) / "eeprom-antenna.bin"), &config.accessoryEeprom),
      cableEeprom(EepromFile(BoardStateDir(root) / "eeprom-cable.bin"), &config.accessoryEeprom),
      handleEeprom(EepromFile(BoardStateDir(root) / "eeprom-antenna-handle.bin"), &config.accessoryEeprom),
      extDeviceEeprom(EepromFile(BoardStateDir(root) / "eeprom-ext-device.bin"), &config.accessoryEeprom),
      antennaId(&antennaEeprom, &config.accessories.antenna),
      cableId(&cableEeprom, &config.accessories.cable),
      handleId(&handleEeprom, &config.accessories.activeAntennaHandle),
      extDeviceId(&extDeviceEeprom, &config.accessories.extDevice),
      handleController(&config.accessories),
      bridge(&config.bridge),
      compass(&config.compass),
      trace(root / "run" / "board.log"),
      leds(root) {
    for (const PinWiring& pin : BoardPins()) {
        // Ports are numbered from 1 and the array from 0, so port 3 pin 31 is pinLevels[2][31].
        // Pins with another source get no initial level here.
        if (pin.source == PinSource::Output) pinLevels[pin.port - 1][pin.pin] = pin.initialLevel;
    }
}

// The cheap form of Refresh() for driver calls, which can come in quick succession.
void SimulatedBoard::Impl::RefreshForCall() {
    if (!fromFile) return;
    const auto now = std::chrono::steady_clock::now();
    // Within a millisecond of the last look the file is not examined again, so an edit may take
    // that long to reach a driver call.
    if (now - lastLook < std::chrono::milliseconds(1)) return;
    Refresh();
}

// Builds a description for a call record, and returns an empty string without formatting when no
// description is wanted. Results are cut at 255 characters.
std::string SimulatedBoard::Impl::Text(const char* format, ...) const {
    if (!describing) return {};
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Reloads board.ini when its stamp differs from that of the loaded version. Boards built from a
// configuration in memory have no file to follow and return at once.
void SimulatedBoard::Impl::Refresh() {
    if (!fromFile) return;
    lastLook = std::chrono::steady_clock::now();
    FileStamp now;
    // The stamp is taken before the file is loaded. If the file changes between the two steps, the
    // older stamp is stored, and the next look finds a difference and loads again.
    if (!StampOf(iniPath, &now) || now == stamp) return;
    BoardConfig loaded;
    std::string error;
    // A file that cannot be read (being replaced, removed) leaves the board as it was;
    // the next call looks again.
    if (!LoadBoardConfig(iniPath, &loaded, &error)) return;
    // Assigned in place, because the chip models were given addresses inside this object. The
    // whole configuration is replaced, including changes made through UpdateConfig().
    config = loaded;
    stamp = now;
}

// Returns a reference into config, so it is to be used while the board lock is held. Buses I2C1 to
// I2C3 are entries 0 to 2.
const DriverFaults& SimulatedBoard::Impl::Faults(DriverKind kind) const {
    switch (kind) {
        case DriverKind::Fpga: return config.fpga.driver;
        case DriverKind::Ddc: return config.ddc.driver;
        case DriverKind::Pmi: return config.converter.driver;
        case DriverKind::Gpio: return config.gpio.driver;
        case DriverKind::Spi: return config.spi;
        case DriverKind::Pwm: return config.pwm;
        case DriverKind::Rot: return config.rot;
        case DriverKind::I2c1: return config.i2c[0].driver;
        case DriverKind::I2c2: return config.i2c[1].driver;
        case DriverKind::I2c3: return config.i2c[2].driver;
    }
    return config.fpga.driver;
}

// Finds the chip model for an address and tells whether it is present and whether it fails. The
// bus matters: 0x52 is the antenna handle on bus 1 and the CPU module's EEPROM on bus 2. An
// address without a chip gives an empty slot, while a chip that is configured away keeps its
// pointer and is marked as not present.
ChipSlot SimulatedBoard::Impl::Chip(int bus, std::uint8_t address) {
    auto slot = [](I2cChip* chip, const ChipFaults& faults, bool fitted = true) {
        // An accessory must be both attached and not marked absent by its fault settings to count
        // as present.
        return ChipSlot{chip, fitted && faults.present, faults.fails};
    };
    const AccessoriesConfig& acc = config.accessories;
    const ChipFaults& accEeprom = config.accessoryEeprom.chip;
    switch (bus) {
        case 1:
            switch (address) {
                case 0x51: return slot(&antennaId, accEeprom, acc.antenna != 0);
                case 0x50: return slot(&cableId, accEeprom, acc.cable != 0);
                case 0x52: return slot(&handleId, accEeprom, acc.activeAntennaHandle != 0);
                case 0x53: return slot(&extDeviceId, accEeprom, acc.extDevice != 0);
                case AntennaHandleController::kAddress:
                    return ChipSlot{&handleController, acc.activeAntennaHandle != 0, false};
                case 0x0A: return slot(&lnb, config.lnb);
                case 0x4D: return slot(&bridge, config.bridge.chip);
                default: break;
            }
            break;
        case 2:
            switch (address) {
                case 0x4F: return slot(&mainboardTemp, config.mainboardTemp.chip);
                case 0x52: return slot(&cpuEeprom, config.cpuEeprom.chip);
                case 0x51: return slot(&mainboardEeprom, config.mainboardEeprom.chip);
                case 0x21: return slot(&compass, config.compass.chip);
                default: break;
            }
            break;
        case 3: {
            const RfBoardConfig& rc = config.rf;
            // Without the RF board, nothing on bus 3 is found, whatever the settings of its single
            // chips say.
            if (!rc.present) return ChipSlot{};
            if (address == 0x50) return slot(&rfEeprom, config.rfEeprom.chip);
            if (address == 0x48) return slot(&rfTemp, config.rfTemp.chip);
            if (address == 0x10) return ChipSlot{&rf.Dac(), rc.dacPresent, false};
            if (address >= 0x20 && address <= 0x24) {
                int index = address - 0x20;
                char letter = static_cast<char>('A' + index);
                // Address 0x24 is index 4, expander E, which needs revision 2 or later.
                bool fitted = index < 4 || rc.revision >= 2;
                // The list of absent expanders may use either case: for address 0x22 both "C" and
                // "c" match, as the lower-case letter lies 32 above.
                bool absent = rc.absentExpanders.find(letter) != std::string::npos ||
                              rc.absentExpanders.find(static_cast<char>(letter + 32)) != std::string::npos;
                return ChipSlot{&rf.Expander(index), fitted && !absent, false};
            }
            break;
        }
        default: break;
    }
    return ChipSlot{};
}

// Gathers pin levels, configured values and the computed RF state in one copy. The caller must
// hold the lock so that the values belong together.
BoardSnapshot SimulatedBoard::Impl::TakeSnapshot() {
    BoardSnapshot s;
    s.ledRed = pinLevels[0][25] != 0;
    s.ledGreen = pinLevels[0][26] != 0;
    s.liTest = pinLevels[2][31] != 0;
    s.gpsPower = pinLevels[1][25] != 0;
    s.externalPower = config.power.externalPower;
    s.batteryVolts = config.power.batteryVolts;
    s.bufferBatteryVolts = config.power.bufferBatteryVolts;
    s.fpgaConfigured = fpga.Configured();
    s.rfRevision = rf.Revision();
    s.rfBand = rf.Band();
    s.synthesizerHz = rf.SynthesizerHz();
    s.rfFrequencyHz = rf.ReceiveHz();
    s.pllLock = rf.LockBits();
    s.dacCode = rf.Dac().Code();
    s.padInserted = rf.PadInserted();
    s.mainboardCelsius = config.mainboardTemp.celsius;
    s.rfCelsius = config.rfTemp.celsius;
    return s;
}

// Writes the pins and the RF state to the status file as INI text, for readers outside this
// process.
void SimulatedBoard::Impl::PublishStatus() {
    BoardSnapshot s = TakeSnapshot();
    char text[1024];
    std::snprintf(text, sizeof text,
                  "; Live state of the simulated board, left by the program that drove it last.\n"
                  "[Pins]\nLED_SR=%u\nLED_SG=%u\nLI_TEST=%u\nGPS_PWR=%u\nLC_ENA=%u\nPWR_HOLD=%u\n"
                  "[RfBoard]\nBand=%d\nFrequencyHz=%s\nSynthesizerHz=%s\nPllLock=%02X\nDac=%u\nPad=%s\n"
                  "Attenuator1Code=%u\nAttenuator2Code=%u\n",
                  pinLevels[0][25], pinLevels[0][26], pinLevels[2][31], pinLevels[1][25], pinLevels[2][23],
                  pinLevels[2][27], s.rfBand, FormatHz(s.rfFrequencyHz).c_str(), FormatHz(s.synthesizerHz).c_str(),
                  s.pllLock, s.dacCode, s.padInserted ? "true" : "false", rf.AttenuatorCode(1),
                  rf.AttenuatorCode(2));
    // Calls that leave the visible state alone cost no file write.
    if (publishedStatus == text) return;
    publishedStatus = text;
    std::filesystem::path file = BoardStatusFile(deviceRoot);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // The process id keeps two programs from writing the same temporary file. It lies in the
    // target's folder, so that the rename stays on one file system and readers see either the old
    // or the complete new text.
    std::string temp = file.string() + ".new." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t length = std::strlen(text);
    bool ok = ::write(fd, text, length) == static_cast<ssize_t>(length);
    ::close(fd);
    // A short write counts as a failure: the temporary file is removed and the previous status
    // stays.
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) ::unlink(temp.c_str());
}

// Passes a finished call record to the trace, if either switch asks for it, and to the observer,
// whether tracing is on or not. The public methods call this with the lock held, so an observer
// must not call back into a locking method of the same board: the mutex is not recursive.
void SimulatedBoard::Impl::Record(DriverCallRecord& record) {
    if (config.trace || traceFromEnvironment) trace.Write(record);
    if (observer) observer(record);
}

// ---- SimulatedBoard ---------------------------------------------------------------------

SimulatedBoard::SimulatedBoard(const BoardConfig& config, const std::filesystem::path& deviceRoot)
    : m_impl(std::make_unique<Impl>(config, deviceRoot, false)) {}

SimulatedBoard::~SimulatedBoard() = default;

// Builds a board from the device's board.ini, or returns null when the file cannot be examined or
// loaded.
std::unique_ptr<SimulatedBoard> SimulatedBoard::FromDevice(const std::filesystem::path& deviceRoot,
                                                           std::string* error) {
    BoardConfig config;
    std::filesystem::path ini = deviceRoot / "board.ini";
    FileStamp stamp;
    // Taken before loading for the same reason as in Refresh(): an edit made in between is noticed
    // at the next look.
    bool stamped = StampOf(ini, &stamp);
    if (!stamped || !LoadBoardConfig(ini, &config, error)) {
        // Covers just the file that cannot be examined; for other failures LoadBoardConfig() was
        // handed the error string.
        if (!stamped && error) *error = "cannot read the board description " + ini.string();
        return nullptr;
    }
    std::unique_ptr<SimulatedBoard> board(new SimulatedBoard(config, deviceRoot));
    // Set after the load has succeeded. From here on Refresh() follows the file, and the stored
    // stamp spares a second load of the same version.
    board->m_impl->fromFile = true;
    board->m_impl->stamp = stamp;
    return board;
}

// Returns a copy, so the caller can go on using it after the lock is released and the board has
// changed.
BoardConfig SimulatedBoard::Config() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->Refresh();
    return m_impl->config;
}

// Runs the change under the lock, so it must not call other locking methods of this board. On a
// board that follows board.ini, the change lasts until the file is next reloaded.
void SimulatedBoard::UpdateConfig(const std::function<void(BoardConfig&)>& change) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    change(m_impl->config);
}

// An empty function switches observation off, as Record() tests it before the call.
void SimulatedBoard::SetObserver(std::function<void(const DriverCallRecord&)> observer) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->observer = std::move(observer);
}

void SimulatedBoard::SetI2cHook(I2cHook hook) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->i2cHook = std::move(hook);
}

// Looks at board.ini without the one-millisecond limit of driver calls, so an edit made just
// before shows in the result.
BoardSnapshot SimulatedBoard::Snapshot() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->Refresh();
    return m_impl->TakeSnapshot();
}

// The cast yields null both for an address without a chip and for a chip that is not an Eeprom,
// and the answer is then 0. Presence is not tested, so an EEPROM marked absent still reports its
// count.
unsigned SimulatedBoard::EepromPageWrites(int bus, std::uint8_t address) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (auto* eeprom = dynamic_cast<Eeprom*>(m_impl->Chip(bus, address).chip)) return eeprom->PageWrites();
    return 0;
}

// Uses the same lookup as EepromPageWrites() and returns an empty path when there is no EEPROM.
// The named file need not exist yet, since it is created at the first write.
std::filesystem::path SimulatedBoard::EepromFilePath(int bus, std::uint8_t address) const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (auto* eeprom = dynamic_cast<Eeprom*>(m_impl->Chip(bus, address).chip)) return eeprom->File().Path();
    return {};
}

// Opens a driver by name. Access, share and flags do not affect the result, and failed attempts
// are recorded as well.
std::unique_ptr<platform::StreamDriverInstance> SimulatedBoard::OpenDriver(const std::wstring& name, DWORD access,
                                                                           DWORD share, DWORD flags,
                                                                           DWORD* error) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->Refresh();
    DriverKind kind;
    DriverCallRecord record;
    record.driver = PLAT_WideToUtf8(name);
    if (!record.driver.empty() && record.driver.back() == ':') record.driver.pop_back();
    record.request = "open";
    // The order matters: kind has no value until the name has been parsed, and the short circuit
    // keeps Faults() from reading it before.
    if (!ParseDriverName(name, &kind) || !m_impl->Faults(kind).present) {
        record.answer = "failed: no such driver";
        m_impl->Record(record);
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    record.succeeded = true;
    record.answer = "ok";
    m_impl->Record(record);
    return std::make_unique<DriverInstance>(m_impl.get(), kind);
}

// Starts the SD host driver by its registry path, the one path known here. It succeeds when the
// configuration has an SD host, with or without a card.
BOOL SimulatedBoard::ActivateDevice(const std::wstring& registryPath, DWORD* handleValue, DWORD* error) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->Refresh();
    DriverCallRecord record;
    record.driver = "SDHC";
    record.request = "activate " + PLAT_WideToUtf8(registryPath);
    bool known = wcsicmp(registryPath.c_str(), L"Drivers\\VeltoBuiltin\\SDHC_ARM11_1") == 0;
    BOOL ok = known && m_impl->config.sdHostPresent;
    record.succeeded = ok != FALSE;
    record.answer = ok ? "ok" : "failed: no such driver";
    m_impl->Record(record);
    if (!ok) {
        *error = ERROR_FILE_NOT_FOUND;
        return FALSE;
    }
    // The storage manager mounts an inserted card as soon as its host driver runs.
    if (m_impl->config.sdCardInserted) {
        std::filesystem::path card;
        std::error_code ec;
        // Mounting means that the card's folder exists. A failure to create it is ignored, and the
        // activation still succeeds.
        if (platform::MapCePath(L"\\SD Memory", &card)) std::filesystem::create_directories(card, ec);
    }
    *handleValue = kSdHostHandle;
    return TRUE;
}

BOOL SimulatedBoard::GetStoreInfo(const std::wstring& store, STOREINFO* info, DWORD* error) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->Refresh();
    DriverCallRecord record;
    record.driver = "DSK1";
    record.request = "store information of " + PLAT_WideToUtf8(store);
    BOOL ok = FALSE;
    // The caller must set cbSize beforehand; a wrong size is refused before the store name is
    // looked at.
    if (info == nullptr || info->cbSize != STOREINFO_SIZE) {
        *error = ERROR_INVALID_PARAMETER;
        record.answer = "failed: invalid record";
    } else if (!SameStore(store) || !m_impl->config.store.storePresent) {
        *error = ERROR_FILE_NOT_FOUND;
        record.answer = "failed: no such store";
    } else {
        // Clears the data and leaves cbSize as the caller set it.
        std::memset(info->data, 0, sizeof info->data);
        ok = TRUE;
        record.answer = "ok";
    }
    record.succeeded = ok != FALSE;
    m_impl->Record(record);
    return ok;
}

// Works like GetStoreInfo(), but needs the partition as well as the store to be present, and knows
// the single partition name "Part00" in either case.
BOOL SimulatedBoard::GetPartitionInfo(const std::wstring& store, const std::wstring& partition, PARTINFO* info,
                                      DWORD* error) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->Refresh();
    DriverCallRecord record;
    record.driver = "DSK1";
    record.request = "partition information of " + PLAT_WideToUtf8(partition);
    BOOL ok = FALSE;
    const StoreConfig& sc = m_impl->config.store;
    if (info == nullptr || info->cbSize != PARTINFO_SIZE) {
        *error = ERROR_INVALID_PARAMETER;
        record.answer = "failed: invalid record";
    } else if (!SameStore(store) || !sc.storePresent || wcsicmp(partition.c_str(), L"Part00") != 0 ||
               !sc.partitionPresent) {
        *error = ERROR_FILE_NOT_FOUND;
        record.answer = "failed: no such partition";
    } else {
        std::memset(info->data, 0, sizeof info->data);
        ok = TRUE;
        record.answer = "ok";
    }
    record.succeeded = ok != FALSE;
    m_impl->Record(record);
    return ok;
}

// Reports size and free space of the flash volume. For a path elsewhere it returns FALSE and
// leaves both outputs untouched, and either output pointer may be null.
BOOL SimulatedBoard::GetVolumeSpace(const std::wstring& cePath, ULONGLONG* totalBytes, ULONGLONG* freeBytes) {
    static const std::wstring kVolume = L"\\NAND Flash";
    std::wstring path = cePath;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    // The prefix must end at a separator or at the end of the path: "\NAND Flash\x" belongs to the
    // volume, "\NAND Flash2" does not.
    if (path.size() < kVolume.size() || wcsnicmp(path.c_str(), kVolume.c_str(), kVolume.size()) != 0 ||
        (path.size() > kVolume.size() && path[kVolume.size()] != L'\\')) {
        return FALSE;
    }
    ULONGLONG capacity = 0;
    {
        // The lock covers just the configured size, so that the directory walk below does not hold
        // up driver calls.
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->Refresh();
        // Widened before multiplying: 4096 MiB is 4294967296 bytes, which no longer fits in 32
        // bits.
        capacity = static_cast<ULONGLONG>(m_impl->config.store.capacityMiB) * 1024 * 1024;
    }
    std::filesystem::path host;
    ULONGLONG used = 0;
    if (platform::MapCePath(kVolume.c_str(), &host)) {
        std::error_code ec;
        // An error ends the walk, and the sizes added so far count as used. If the volume has no
        // host folder, used stays 0.
        for (auto it = std::filesystem::recursive_directory_iterator(host, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code sizeError;
            // Program files are links to the built programs; they occupy flash as the files
            // they stand for.
            if (it->is_regular_file(sizeError)) {
                std::uintmax_t size = it->file_size(sizeError);
                if (!sizeError) used += size;
            }
        }
    }
    if (totalBytes) *totalBytes = capacity;
    // The host folder can hold more than the configured capacity; 70 MiB in a 64 MiB volume gives
    // 0 instead of wrapping to a huge number.
    if (freeBytes) *freeBytes = used >= capacity ? 0 : capacity - used;
    return TRUE;
}

// Creates a board for the attached device and makes it the driver backend. On failure the current
// backend stays in place.
bool InstallSimulatedBoard(std::string* error) {
    if (!platform::IsDeviceAttached()) {
        if (error) *error = "no device is attached";
        return false;
    }
    std::unique_ptr<SimulatedBoard> board = SimulatedBoard::FromDevice(platform::DeviceRoot(), error);
    if (!board) return false;
    // Boards stay for the life of the process: driver handles may outlive main(), and a
    // board installed earlier may still serve handles opened before.
    static std::mutex installLock;
    // The vector is allocated and not deleted, so no destructor at program exit takes the boards
    // away from handles still in use.
    static std::vector<std::unique_ptr<SimulatedBoard>>* installed = new std::vector<std::unique_ptr<SimulatedBoard>>;
    std::lock_guard<std::mutex> guard(installLock);
    // The backend gets a plain pointer while the vector takes ownership. Moving the unique_ptr
    // does not move the board, so the pointer stays valid.
    platform::InstallDriverBackend(board.get());
    installed->push_back(std::move(board));
    return true;
}

}  // namespace sim_board
