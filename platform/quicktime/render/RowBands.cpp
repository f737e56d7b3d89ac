/*
 * Splits rows between the calling thread, which takes band 0, and workers kept from run to run,
 * each bound to one later band. Run stores the plan, sets the start signals and waits for as many
 * done signals, while each worker loops between the two. The plan and the stop flag have no lock:
 * the signals order the accesses. The destructor wakes workers through the same start signal, so
 * it must not overlap a run.
 */
#include "quicktime/render/RowBands.h"

#include <algorithm>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace qt::render {
namespace {

// An auto-reset signal and a joinable thread. On Windows an event and a thread of the system's:
// mingw's std::mutex and std::thread keep blocks they never free, which every unload of the
// filter's module would leave behind (as the layer's mutex explains). Elsewhere the C++ ones.
#ifdef _WIN32

class Signal {
public:
    Signal() : m_h(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}
    ~Signal()
    {
        if (m_h)
            CloseHandle(m_h);
    }
    bool Ok() const { return m_h != nullptr; }
    void Set() { SetEvent(m_h); }
    void Wait() { WaitForSingleObject(m_h, INFINITE); }

private:
    HANDLE m_h;
};

class Thread {
public:
    bool Start(void (*main)(void*), void* parameter)
    {
        m_main = main;
        m_parameter = parameter;
        // The new thread may enter Entry at once, so both fields are set first; it holds this, so
        // the object must not move.
        m_h = CreateThread(nullptr, 0, &Thread::Entry, this, 0, nullptr);
        return m_h != nullptr;
    }
    void Join()
    {
        WaitForSingleObject(m_h, INFINITE);
        CloseHandle(m_h);
    }

private:
    static DWORD WINAPI Entry(LPVOID self)
    {
        auto* thread = static_cast<Thread*>(self);
        thread->m_main(thread->m_parameter);
        return 0;
    }
    HANDLE m_h = nullptr;
    void (*m_main)(void*) = nullptr;
    void* m_parameter = nullptr;
};

#else

class Signal {
public:
    bool Ok() const { return true; }
    void Set()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bSet = true;
        m_changed.notify_one();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The flag keeps a Set that comes before the Wait, and a spurious wakeup finds it false.
        m_changed.wait(lock, [this] { return m_bSet; });
        m_bSet = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bSet = false;  // guarded by m_lock
};

class Thread {
public:
    bool Start(void (*main)(void*), void* parameter)
    {
        try {
            m_thread = std::thread(main, parameter);
        } catch (...) {
            return false;
        }
        return true;
    }
    void Join() { m_thread.join(); }

private:
    std::thread m_thread;
};

#endif

} // namespace

struct RowBands::Worker {
    RowBands* owner = nullptr;
    int band = 0;
    Thread thread;
    Signal start;  // a band to run, or the stop
    Signal done;   // the band is done

    static void Main(void* parameter)
    {
        auto* worker = static_cast<Worker*>(parameter);
        RowBands& owner = *worker->owner;
        for (;;) {
            worker->start.Wait();
            // A stopping worker sets no done signal; the destructor joins it instead.
            if (owner.m_bStop)
                return;
            int first = 0, end = 0;
            owner.BandRows(worker->band, &first, &end);
            // An empty band skips the job but still sets done, or Run would wait forever.
            if (first < end)
                (*owner.m_job)(first, end);
            worker->done.Set();
        }
    }
};

RowBands::~RowBands()
{
    m_bStop = true;
    for (Worker* worker : m_workers) {
        worker->start.Set();
        worker->thread.Join();
        delete worker;
    }
}

int RowBands::BandsFor(int threads, int rows)
{
    // With 8 threads, 1080 rows give min(8, 16) = 8 bands and 200 rows give 3; fewer than 128 rows
    // stay in one.
    return std::max(1, std::min(threads, rows / kMinBandRows));
}

bool RowBands::EnsureWorkers(size_t count)
{
    while (m_workers.size() < count) {
        auto* worker = new (std::nothrow) Worker;
        if (!worker)
            return false;
        worker->owner = this;
        worker->band = int(m_workers.size()) + 1;
        // The thread starts last, so on failure none is running when the worker is deleted.
        // Workers made earlier stay for later runs.
        if (!worker->start.Ok() || !worker->done.Ok() || !worker->thread.Start(&Worker::Main, worker)) {
            delete worker;
            return false;
        }
        m_workers.push_back(worker);
    }
    return true;
}

void RowBands::BandRows(int band, int* first, int* end) const
{
    // Rounded up: 100 rows in 3 bands give 34, 34 and 32. The clamps can leave a late band empty:
    // 5 rows in 4 bands give 2, 2, 1 and 0.
    const int perBand = (m_rows + m_bands - 1) / m_bands;
    *first = std::min(m_rows, band * perBand);
    *end = std::min(m_rows, *first + perBand);
}

void RowBands::Run(int bands, int rows, const std::function<void(int, int)>& job)
{
    if (bands <= 1 || !EnsureWorkers(size_t(bands - 1))) {
        job(0, rows);
        return;
    }
    // Kept by address, not copied: the workers are finished with it once the done waits below
    // return.
    m_job = &job;
    m_bands = bands;
    m_rows = rows;
    for (int i = 0; i < bands - 1; ++i)
        m_workers[size_t(i)]->start.Set();
    int first = 0, end = 0;
    BandRows(0, &first, &end);
    job(first, end);
    for (int i = 0; i < bands - 1; ++i)
        m_workers[size_t(i)]->done.Wait();
    m_job = nullptr;
}

} // namespace qt::render
