// Fuzzes the argument of every engine operation: the first byte picks the
// operation, the rest is its argument as UTF-16LE. Drive C: is a temporary
// folder with a few real files (text, age files of both sides, a folder, a
// FIFO, a link leading outside), put back as they were after every run.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "component/engine_config.h"
#include "component/key_store.h"
#include "component/real_engine.h"
#include "fuzz_input.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

fs::path gDrive;
std::set<std::string> gInitial;
std::map<std::string, std::string> gFiles;  // regular files and their content
std::string gSample;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void Make(std::int32_t (EncryptionEngine::*op)(EngineArg&), const std::u16string& text) {
    EngineArg arg = text;
    if ((CreateEncryptionEngine().get()->*op)(arg) < 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "fuzz-arguments-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    const fs::path base = pattern;
    gDrive = base / "drive_c";
    fs::create_directories(gDrive / "dir");
    Write(base / "x", "outside\n");
    gSample = "This is a test file for use in the Demo.\r\n";
    Write(gDrive / "test.txt", gSample);
    Write(gDrive / "test.dat", gSample);
    fs::create_symlink(base / "x", gDrive / "out.txt");
    mkfifo((gDrive / "fifo").c_str(), 0600);

    EngineSettings settings;
    settings.driveCDirectory = gDrive.string();
    settings.scryptWorkFactor = 10;
    settings.maxScryptWorkFactor = 12;
    ConfigureEncryptionEngine(settings);
    EngineArg key = fuzz::kTextKey;
    if (CreateEncryptionEngine()->TextInit(key) < 0) abort();
    key = fuzz::kBinaryKey;
    if (CreateEncryptionEngine()->BinaryInit(key) < 0) abort();
    Make(&EncryptionEngine::EncryptBinaryFile, u"c:\\test.txt c:\\test.age");
    Make(&EncryptionEngine::EncryptTextFile, u"c:\\test.txt");
    for (const auto& entry : fs::directory_iterator(gDrive)) {
        gInitial.insert(entry.path().filename().string());
        if (fs::is_regular_file(entry.symlink_status())) {
            gFiles[entry.path().filename().string()] = Read(entry.path());
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t index = data[0] % fuzz::kOperationCount;
    EngineArg arg = fuzz::Utf16Le(data + 1, size - 1);

    if (index == fuzz::kShutdownIndex) {
        // Shutdown is final for its store: run it on a store of its own, and
        // check that nothing works on that store afterwards.
        KeyStore store;
        RealEncryptionEngine engine(CurrentEngineConfig(), store);
        const EngineArg before = arg;
        if (engine.Shutdown(arg) != 0 || arg != before) abort();
        EngineArg again = before;
        if (engine.EncryptText(again) != ToInt(EngineStatus::ShutDown)) abort();
        return 0;
    }

    if (index == fuzz::kTextInitIndex || index == fuzz::kBinaryInitIndex) {
        // Keying on a store of its own, so that a valid key does not change
        // the keys every other run relies on. The argument is always wiped.
        KeyStore store;
        RealEncryptionEngine engine(CurrentEngineConfig(), store);
        engine.Call(static_cast<EngineOp>(index), arg);
        if (!arg.empty()) abort();
        return 0;
    }

    auto engine = CreateEncryptionEngine();
    if (!engine) abort();
    const std::int32_t status = engine->Call(static_cast<EngineOp>(index), arg);
    if (status < ToInt(EngineStatus::OutOfMemory)) abort();

    // Put drive C: back: remove what the run created, restore what it
    // rewrote. Links, folders and the FIFO must never have been replaced.
    for (const auto& entry : fs::directory_iterator(gDrive)) {
        const std::string name = entry.path().filename().string();
        if (gInitial.count(name) == 0) {
            fs::remove_all(entry.path());
        } else if (gFiles.count(name) == 0 && fs::is_regular_file(entry.symlink_status())) {
            abort();
        }
    }
    for (const auto& [name, content] : gFiles) {
        if (Read(gDrive / name) != content) Write(gDrive / name, content);
    }
    return 0;
}
