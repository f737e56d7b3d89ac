// CSourceStream's worker: the command handshake and the buffer loop, driven directly and
// through the filter's state changes.
#include "testsource.h"

#include <gtest/gtest.h>

namespace {

using testsource::Rig;
using testsource::TestStream;

[[maybe_unused]] auto* const g_com = ::testing::AddGlobalTestEnvironment(new testsource::ComEnvironment);

constexpr DWORD kTimeoutMs = 10000;
constexpr DWORD kUnknownCommand = 77;

// Polls for a condition the worker makes true without signalling it.
template <typename Pred>
bool WaitFor(Pred pred)
{
    for (DWORD waited = 0; waited < kTimeoutMs; ++waited) {
        if (pred()) {
            return true;
        }
        Sleep(1);
    }
    return pred();
}

HRESULT Reply(TestStream* pPin, DWORD dwCommand)
{
    return (HRESULT)pPin->Send(dwCommand);
}

// Commits the downstream allocator as Active would, for tests that drive the worker directly.
void StartWorker(Rig& rig)
{
    rig.downstream.m_allocator.Commit();
    ASSERT_TRUE(rig.pPin->Create());
}

TEST(BaseclassesSourceStream, EveryCommandBeforeInitIsUnexpected)
{
    Rig rig;
    StartWorker(rig);
    const DWORD commands[] = {TestStream::CMD_PAUSE, TestStream::CMD_RUN, TestStream::CMD_STOP,
                              TestStream::CMD_EXIT, kUnknownCommand};
    for (DWORD cmd : commands) {
        EXPECT_EQ(Reply(rig.pPin, cmd), E_UNEXPECTED) << "command " << cmd;
    }
    EXPECT_EQ(rig.pPin->m_cCreate, 0);
    EXPECT_EQ(Reply(rig.pPin, TestStream::CMD_INIT), S_OK);
    EXPECT_EQ(rig.pPin->m_cCreate, 1);
    EXPECT_EQ(rig.pPin->m_cFills, 0);
}

TEST(BaseclassesSourceStream, IdleRepliesAndExit)
{
    Rig rig;
    StartWorker(rig);
    ASSERT_EQ(rig.pPin->Init(), S_OK);
    const struct {
        DWORD command;
        HRESULT reply;
    } cases[] = {
        {TestStream::CMD_INIT, E_NOTIMPL},   // a second INIT is not a known idle command
        {kUnknownCommand, E_NOTIMPL},
        {TestStream::CMD_STOP, S_OK},
        {TestStream::CMD_STOP, S_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reply(rig.pPin, c.command), c.reply) << "command " << c.command;
    }
    EXPECT_EQ(rig.pPin->m_cFills, 0);
    EXPECT_EQ(rig.pPin->m_cStartPlay, 0);
    EXPECT_EQ(rig.pPin->Exit(), S_OK);
    // The worker is leaving: a command sent before Close fails instead of waiting forever.
    EXPECT_EQ(rig.pPin->Stop(), E_FAIL);
    EXPECT_EQ(rig.pPin->JoinThread(), 0u);
    EXPECT_EQ(rig.pPin->m_cDestroy, 1);
    EXPECT_FALSE(rig.pPin->ThreadExists());
    // Without a worker every command fails.
    EXPECT_EQ(rig.pPin->Stop(), E_FAIL);
}

TEST(BaseclassesSourceStream, ThreadHookFailuresGiveExitCodeOne)
{
    {
        SCOPED_TRACE("OnThreadCreate fails");
        Rig rig;
        rig.pPin->m_hrCreate = E_ABORT;
        StartWorker(rig);
        EXPECT_EQ(rig.pPin->Init(), E_ABORT);
        EXPECT_EQ(rig.pPin->JoinThread(), 1u);
        EXPECT_EQ(rig.pPin->m_cDestroy, 1);
    }
    {
        SCOPED_TRACE("OnThreadDestroy fails");
        Rig rig;
        rig.pPin->m_hrDestroy = E_FAIL;
        StartWorker(rig);
        EXPECT_EQ(rig.pPin->Init(), S_OK);
        EXPECT_EQ(rig.pPin->Exit(), S_OK);
        EXPECT_EQ(rig.pPin->JoinThread(), 1u);
    }
}

TEST(BaseclassesSourceStream, PendingCommandsWhileStreaming)
{
    Rig rig;
    StartWorker(rig);
    ASSERT_EQ(rig.pPin->Init(), S_OK);
    ASSERT_EQ(rig.pPin->Pause(), S_OK);
    ASSERT_TRUE(rig.pPin->m_evFilled.Wait(kTimeoutMs));

    // Each is answered from inside the loop, and streaming goes on after it.
    const struct {
        DWORD command;
        HRESULT reply;
    } cases[] = {
        {TestStream::CMD_PAUSE, S_OK},
        {TestStream::CMD_RUN, S_OK},
        {TestStream::CMD_INIT, E_UNEXPECTED},
        {kUnknownCommand, E_UNEXPECTED},
        {TestStream::CMD_EXIT, E_UNEXPECTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Reply(rig.pPin, c.command), c.reply) << "command " << c.command;
        rig.pPin->m_evFilled.Reset();
        EXPECT_TRUE(rig.pPin->m_evFilled.Wait(kTimeoutMs)) << "streaming stopped after " << c.command;
    }
    EXPECT_EQ(rig.pPin->m_cStartPlay, 1);
    EXPECT_FALSE(rig.pPin->m_evLoopEnded.Check());

    // STOP leaves the loop and is answered by the idle loop.
    EXPECT_EQ(rig.pPin->Stop(), S_OK);
    EXPECT_TRUE(rig.pPin->m_evLoopEnded.Check());
    EXPECT_EQ(rig.pPin->m_hrLoop, S_FALSE);
    EXPECT_EQ(Reply(rig.pPin, TestStream::CMD_INIT), E_NOTIMPL);  // idle again
    EXPECT_EQ(rig.downstream.Count("eos"), 0);                    // a stop sends nothing
    EXPECT_GT(rig.downstream.Count("sample"), 0);

    // RUN starts the loop again, from OnThreadStartPlay.
    EXPECT_EQ(rig.pPin->Run(), S_OK);
    rig.pPin->m_evFilled.Reset();
    EXPECT_TRUE(rig.pPin->m_evFilled.Wait(kTimeoutMs));
    EXPECT_EQ(rig.pPin->m_cStartPlay, 2);
}

TEST(BaseclassesSourceStream, BufferFailuresAreRetried)
{
    Rig rig;
    StartWorker(rig);
    rig.downstream.m_allocator.m_cFailures = 5;
    ASSERT_EQ(rig.pPin->Init(), S_OK);
    ASSERT_EQ(rig.pPin->Pause(), S_OK);
    ASSERT_TRUE(rig.pPin->m_evFilled.Wait(kTimeoutMs));
    // Five refusals, then the first buffer that came was filled.
    EXPECT_GE(rig.downstream.m_allocator.m_cGetBuffer, 6);
    EXPECT_EQ(rig.downstream.m_allocator.m_cFailures, 0);
    EXPECT_EQ(rig.pPin->Stop(), S_OK);
}

TEST(BaseclassesSourceStream, StopIsTakenWhileNoBufferComes)
{
    Rig rig;
    StartWorker(rig);
    rig.downstream.m_allocator.Decommit();  // every GetBuffer fails
    ASSERT_EQ(rig.pPin->Init(), S_OK);
    ASSERT_EQ(rig.pPin->Pause(), S_OK);
    // The worker keeps asking...
    ASSERT_TRUE(WaitFor([&] { return rig.downstream.m_allocator.m_cGetBuffer >= 3; }));
    // ...and still takes the command between two attempts.
    EXPECT_EQ(rig.pPin->Stop(), S_OK);
    EXPECT_TRUE(rig.pPin->m_evLoopEnded.Check());
    EXPECT_EQ(rig.pPin->m_cFills, 0);
}

TEST(BaseclassesSourceStream, HowEachFillResultEndsTheLoop)
{
    const struct {
        const char* what;
        HRESULT hrFill;
        HRESULT hrReceive;
        HRESULT hrLoop;
        int cEndOfStream;
        bool bErrorAbort;
    } cases[] = {
        {"end of data", S_FALSE, S_OK, S_OK, 1, false},
        {"fill error", E_ABORT, S_OK, E_ABORT, 1, true},
        {"other fill error", VFW_E_RUNTIME_ERROR, S_OK, VFW_E_RUNTIME_ERROR, 1, true},
        {"delivery refused", S_OK, S_FALSE, S_OK, 0, false},
        {"delivery failed", S_OK, E_FAIL, S_OK, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.pPin->m_cFillsUntilResult = 2;  // two good samples first
        rig.pPin->m_hrFill = c.hrFill;
        rig.downstream.m_hrReceive = c.hrReceive;
        StartWorker(rig);
        ASSERT_EQ(rig.pPin->Init(), S_OK);
        ASSERT_EQ(rig.pPin->Pause(), S_OK);
        ASSERT_TRUE(rig.pPin->m_evLoopEnded.Wait(kTimeoutMs));
        EXPECT_EQ(rig.pPin->m_hrLoop, c.hrLoop);
        EXPECT_EQ(rig.downstream.Count("eos"), c.cEndOfStream);
        const auto events = rig.graph.Events();
        if (c.bErrorAbort) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].code, EC_ERRORABORT);
            EXPECT_EQ((HRESULT)events[0].param1, c.hrFill);
        } else {
            EXPECT_TRUE(events.empty());
        }
        // The loop has ended and the worker is idle, waiting for its next command.
        EXPECT_EQ(Reply(rig.pPin, kUnknownCommand), E_NOTIMPL);
        EXPECT_EQ(rig.pPin->Stop(), S_OK);
        // The sample went back to the allocator after every outcome.
        EXPECT_EQ(rig.downstream.m_allocator.m_sample.m_ref.Refs(), 1);
    }
}

TEST(BaseclassesSourceStream, FilterStateDrivesTheWorker)
{
    Rig rig;
    EXPECT_EQ(rig.pPin->ThreadHandle(), nullptr);
    ASSERT_EQ(rig.pFilter->Pause(), S_OK);
    EXPECT_TRUE(rig.downstream.m_allocator.m_bCommitted);
    EXPECT_TRUE(rig.pPin->ThreadExists());
    ASSERT_TRUE(rig.pPin->m_evFilled.Wait(kTimeoutMs));
    EXPECT_EQ(rig.pPin->m_cCreate, 1);

    // Already active: nothing new is set up.
    EXPECT_EQ(rig.pPin->Active(), S_FALSE);
    // Paused to running sends the worker nothing.
    ASSERT_EQ(rig.pFilter->Run(0), S_OK);
    EXPECT_EQ(rig.pPin->m_cStartPlay, 1);
    FILTER_STATE fs;
    EXPECT_EQ(rig.pFilter->GetState(0, &fs), S_OK);
    EXPECT_EQ(fs, State_Running);

    // Stop decommits, stops and ends the worker.
    ASSERT_EQ(rig.pFilter->Stop(), S_OK);
    EXPECT_FALSE(rig.pPin->ThreadExists());
    EXPECT_FALSE(rig.downstream.m_allocator.m_bCommitted);
    EXPECT_EQ(rig.pPin->m_cDestroy, 1);
    EXPECT_EQ(rig.downstream.Count("eos"), 0);
    EXPECT_EQ(rig.pFilter->GetState(0, &fs), S_OK);
    EXPECT_EQ(fs, State_Stopped);

    // And again: a second activation gets a new worker.
    ASSERT_EQ(rig.pFilter->Pause(), S_OK);
    ASSERT_TRUE(rig.pPin->m_evFilled.Wait(kTimeoutMs));
    EXPECT_EQ(rig.pPin->m_cCreate, 2);
    ASSERT_EQ(rig.pFilter->Stop(), S_OK);
    EXPECT_FALSE(rig.pPin->ThreadExists());
}

TEST(BaseclassesSourceStream, AnUnconnectedPinGetsNoWorker)
{
    Rig rig(false);
    EXPECT_EQ(rig.pPin->Active(), S_OK);
    EXPECT_FALSE(rig.pPin->ThreadExists());
    ASSERT_EQ(rig.pFilter->Pause(), S_OK);
    EXPECT_FALSE(rig.pPin->ThreadExists());
    EXPECT_EQ(rig.pPin->Pause(), E_FAIL);  // commands without a worker fail
    ASSERT_EQ(rig.pFilter->Stop(), S_OK);
}

}  // namespace

namespace {

// The sequence a seek uses on an active pin, while the downstream pin blocks in Receive:
// begin-flush lets the delivery return, the worker then takes STOP, and RUN after end-flush
// starts a new loop.
TEST(BaseclassesSourceStream, RestartWhileDownstreamBlocks)
{
    Rig rig;
    rig.downstream.m_bBlock = true;
    ASSERT_EQ(rig.pFilter->Pause(), S_OK);
    ASSERT_TRUE(rig.downstream.m_evReceiving.Wait(kTimeoutMs));

    EXPECT_EQ(rig.pPin->DeliverBeginFlush(), S_OK);
    EXPECT_EQ(rig.pPin->Stop(), S_OK);
    EXPECT_TRUE(rig.pPin->m_evLoopEnded.Check());
    EXPECT_EQ(rig.pPin->DeliverEndFlush(), S_OK);
    EXPECT_EQ(rig.pPin->Run(), S_OK);
    ASSERT_TRUE(rig.downstream.m_evReceiving.Wait(kTimeoutMs));
    EXPECT_EQ(rig.pPin->m_cStartPlay, 2);

    const auto events = rig.downstream.Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], "sample");
    EXPECT_EQ(events[1], "begin-flush");
    EXPECT_EQ(events[2], "end-flush");
    EXPECT_EQ(events[3], "sample");
    EXPECT_EQ(rig.downstream.Count("eos"), 0);

    rig.downstream.Unblock();
    ASSERT_EQ(rig.pFilter->Stop(), S_OK);
    EXPECT_FALSE(rig.pPin->ThreadExists());
}

// A pin that is also its own IMediaSeeking, as a seekable push source is built: the two
// CUnknown bases share the pin's identity and its (the filter's) reference count.
class SeekablePin : public TestStream, public CSourceSeeking {
public:
    SeekablePin(HRESULT* phr, CSource* pFilter)
        : TestStream(phr, pFilter, OLESTR("Seekable")), CSourceSeeking(NAME("seeking"), NULL, phr, &m_lock)
    {
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return TestStream::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return TestStream::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return TestStream::GetOwner()->Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IMediaSeeking) {
            return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        }
        return TestStream::NonDelegatingQueryInterface(riid, ppv);
    }

protected:
    HRESULT ChangeStart() override { return S_OK; }
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    CCritSec m_lock;
};

TEST(BaseclassesSourceStream, SeekingInterfaceSharesThePinsIdentity)
{
    HRESULT hr = S_OK;
    testsource::TestSource* pFilter = new testsource::TestSource(&hr);
    pFilter->AddRef();
    SeekablePin* pPin = new SeekablePin(&hr, pFilter);
    ASSERT_EQ(hr, S_OK);

    IPin* pIPin = static_cast<IPin*>(static_cast<TestStream*>(pPin));
    IMediaSeeking* pSeeking = NULL;
    ASSERT_EQ(pIPin->QueryInterface(IID_IMediaSeeking, (void**)&pSeeking), S_OK);
    EXPECT_EQ(pSeeking, static_cast<IMediaSeeking*>(pPin));
    IPin* pBack = NULL;
    ASSERT_EQ(pSeeking->QueryInterface(IID_IPin, (void**)&pBack), S_OK);
    EXPECT_EQ(pBack, pIPin);
    IUnknown* pUnk1 = NULL;
    IUnknown* pUnk2 = NULL;
    pSeeking->QueryInterface(IID_IUnknown, (void**)&pUnk1);
    pIPin->QueryInterface(IID_IUnknown, (void**)&pUnk2);
    EXPECT_EQ(pUnk1, pUnk2);
    EXPECT_EQ(pSeeking->AddRef(), 6u);  // the filter's: ours, and five handed out
    pSeeking->Release();
    pUnk1->Release();
    pUnk2->Release();
    pBack->Release();
    EXPECT_EQ(pSeeking->Release(), 1u);
    EXPECT_EQ(pFilter->Release(), 0u);
}

}  // namespace
