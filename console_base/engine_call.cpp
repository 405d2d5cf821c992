#include "console_base/engine_call.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "console_base/console_accessibility.h"
#include "console_base/held_input.h"
#include "console_runtime/failure.h"
#include "ground/utf_text.h"

namespace tavrin {

namespace {

// How long the user-interface thread simply waits before it starts to
// process events: a call that ends by then is exactly a plain call.
constexpr std::chrono::milliseconds kQuietWait{30};

// Runs the operation on a worker thread. The user-interface thread waits for
// it: first plainly, then, if the call takes longer, in a local event loop,
// so the windows repaint and timers run (the hourglass shows), while
// HeldInput keeps every click, key and close. Input that arrives meanwhile
// waits, in order, for the next event loop after the call.
std::int32_t CallOnWorker(EncryptionEngine& engine, EngineOp operation, EngineArg& arg) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::int32_t status = 0;
    std::exception_ptr error;
    QEventLoop loop;  // outlives the worker, which posts its quit
    const auto body = [&] {
        try {
            status = engine.Call(operation, arg);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    std::thread worker;
    try {
        worker = std::thread(body);
    } catch (const std::system_error&) {
        return engine.Call(operation, arg);  // no thread to be had: call in place
    }
    struct Joiner {
        std::thread& thread;
        ~Joiner() { thread.join(); }
    } joiner{worker};

    std::unique_lock lock(mutex);
    if (!finished.wait_for(lock, kQuietWait, [&] { return done; })) {
        lock.unlock();
        {
            HeldInput held;
            loop.exec();
            held.AwaitTheBridge();
        }
        // The loop also ends when the program is told to quit; the call is
        // still waited for.
        lock.lock();
        finished.wait(lock, [&] { return done; });
    }
    lock.unlock();
    if (error) std::rethrow_exception(error);
    return status;
}

bool OnUserInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// For the drive statuses: which folder the engine was given and why it could
// not use it.
std::string DriveCReason(std::int32_t status) {
    if (status == ToInt(EngineStatus::DriveCNotConfigured)) return ": no drive C: folder was set";
    if (status != ToInt(EngineStatus::DriveCUnavailable)) return {};
    const DriveCState drive = EngineDriveCState();
    return ": the drive C: folder " + drive.directory + " could not be opened (" +
           std::strerror(drive.systemError) + ")";
}

}  // namespace

std::unique_ptr<EncryptionEngine> CreateEngineInstance(const ConsoleContext& context) {
    std::unique_ptr<EncryptionEngine> engine =
        context.createEngine ? context.createEngine() : nullptr;
    if (!engine) {
        throw console_runtime::Failure(
            console_runtime::ErrorNumber::EngineCreation,
            "Creating an EncryptionEngine instance: the component is not available");
    }
    return engine;
}

console_runtime::Failure FailureFromEngineStatus(std::int32_t status, const char* operationName,
                                                 std::u16string_view paths) {
    std::string text = "Engine operation ";
    text += operationName;
    if (!paths.empty()) text += " on " + Utf16ToUtf8Lossy(paths);
    text += " failed with status " + std::to_string(status) + " (" + EngineStatusName(status) + ")";
    text += DriveCReason(status);
    return console_runtime::Failure(console_runtime::EngineFailureNumber(status), std::move(text));
}

void CallEngine(EncryptionEngine& engine, EngineOp operation, EngineArg& arg,
                std::u16string_view paths) {
    std::int32_t status = 0;
    if (OnUserInterfaceThread()) {
        const BusyForAssistiveTools busy;
        status = CallOnWorker(engine, operation, arg);
    } else {
        status = engine.Call(operation, arg);
    }
    if (status < 0) throw FailureFromEngineStatus(status, EngineOperationName(operation), paths);
}

}  // namespace tavrin
