// Runs one job over the rows of a picture cut into bands, side by side: the calling thread
// converts the first band and worker threads the others, and Run returns when every band is
// done.
//
// One RowBands belongs to one converter and is used by one thread at a time (the one drawing
// the movie). Its workers are made when a run first needs them and live until it goes; between
// runs they sleep on their own events. The job and the band plan are written by the calling
// thread before it sets a worker's start event and read by the worker after its wait on it; a
// worker's results are read by the calling thread after its wait on the worker's done event.
#pragma once

#include <functional>
#include <vector>

namespace qt::render {

class RowBands {
public:
    RowBands() = default;
    ~RowBands();
    RowBands(const RowBands&) = delete;
    RowBands& operator=(const RowBands&) = delete;

    // The bands a run over `rows` rows is cut into when `threads` may work on it: at most one a
    // thread, each of at least kMinBandRows rows.
    static int BandsFor(int threads, int rows);
    static constexpr int kMinBandRows = 64;

    // Calls job(firstRow, endRow) once for each of `bands` bands of [0, rows), in nearly equal
    // parts, and returns when all have returned. When workers cannot be made the calling
    // thread runs every band itself.
    void Run(int bands, int rows, const std::function<void(int, int)>& job);

private:
    struct Worker;  // a thread and its two events (RowBands.cpp)
    bool EnsureWorkers(size_t count);
    void BandRows(int band, int* first, int* end) const;

    std::vector<Worker*> m_workers;  // owned; calling thread only
    // The current run: written by the calling thread before the start events, read by the
    // workers after them.
    const std::function<void(int, int)>* m_job = nullptr;
    int m_bands = 0;
    int m_rows = 0;
    bool m_bStop = false;
};

}  // namespace qt::render
