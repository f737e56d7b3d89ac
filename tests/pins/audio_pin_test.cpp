// The audio pin: its PCM type, buffer negotiation, repositioning to whole reader blocks, sample
// filling and stamping, the rate band and the end of the sound, through direct calls and
// through a graph into the runtime's sink.
#include <cstring>
#include <limits>
#include <string>

#include "PinTestSupport.h"

namespace {

using pintest::CAudioPinProbe;
using pintest::CRecordingAllocator;
using pintest::FilterUnderTest;
using pintest::GraphUnderTest;
using pintest::LooseSample;
using pintest::SamplesOf;
using runtime::SinkEvent;

// 16-bit stereo at 44.1 kHz in blocks of 4096 frames, cFrames long, sound only.
struct AudioFixture {
    FilterUnderTest f;
    CAudioPinProbe* pPin = nullptr;
    HRESULT hrConstruction = S_OK;

    explicit AudioFixture(DWORD cFrames = 44100 * 2, LONG lBlockFrames = 4096,
                          DWORD dwRate = 44100, WORD nChannels = 2, WORD wBits = 16) {
        // The reader has to be described before the pin is built on it, because the constructor
        // already judges the sound: a block of 0 frames makes it report E_FAIL through
        // hrConstruction. The defaults give 88200 frames, two seconds, at 2 * 16 / 8 = 4 bytes a
        // frame, the figure behind the byte counts in the tests below.
        f.pReader->DescribeAudio(dwRate, nChannels, wBits, cFrames, lBlockFrames);
        pPin = new CAudioPinProbe(&hrConstruction, f.pFilter, u"Audio");
    }
};

TEST(PinsAudioType, OnePcmTypeFromTheReadersFormat) {
    AudioFixture a;
    ASSERT_EQ(a.hrConstruction, S_OK);
    CMediaType mt;
    ASSERT_EQ(a.pPin->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    EXPECT_FALSE(mt.bTemporalCompression);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    // This is the size of one channel's sample, 16 / 8 = 2 bytes, and not the 4 bytes of a whole
    // stereo frame.
    EXPECT_EQ(mt.lSampleSize, 2u);
    ASSERT_EQ(mt.cbFormat, 18u);
    EXPECT_EQ(std::memcmp(mt.pbFormat, &a.f.pReader->m_wfx, 18), 0);

    CMediaType next;
    // Running past the last type is a success code while a negative index is an error, so the
    // exact values are compared rather than SUCCEEDED or FAILED.
    EXPECT_EQ(a.pPin->GetMediaType(1, &next), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(a.pPin->GetMediaType(-1, &next), E_INVALIDARG);

    // Its own type is accepted; a change of any one byte of the format block is refused.
    EXPECT_EQ(a.pPin->CheckMediaType(&mt), S_OK);
    for (ULONG i = 0; i < mt.cbFormat; ++i) {
        // Each round works on a fresh copy with its own format block, so exactly one byte differs
        // from the offered type and a refusal can be laid to byte i.
        CMediaType changed(mt);
        changed.pbFormat[i] ^= 0x01;
        EXPECT_NE(a.pPin->CheckMediaType(&changed), S_OK) << "byte " << i;
    }
    // The format block is left as it was here, which shows that a matching block does not make up
    // for a different subtype.
    CMediaType otherSubtype(mt);
    otherSubtype.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
    EXPECT_NE(a.pPin->CheckMediaType(&otherSubtype), S_OK);
}

TEST(PinsAudioType, ManyChannelsOrDeepSamplesTakeTheExtensibleFormat) {
    struct Row {
        WORD nChannels, wBits, wValidBits;
        DWORD dwChannelMask;
        bool bExtensible;
    };
    // Either more than two channels or more than 16 bits is enough for the extensible form. The
    // rows take the two causes apart: 3 x 16 has only the channels, 1 x 32 only the depth.
    const Row rows[] = {
        {2, 16, 16, 0x3, false},   // the 18-byte WAVEFORMATEX stays
        {1, 8, 8, 0x4, false},
        {6, 16, 16, 0x3F, true},   // 5.1
        {2, 24, 24, 0x3, true},
        {2, 24, 20, 0x3, true},    // a 20-bit source in 24-bit containers
        {1, 32, 32, 0x4, true},
        {3, 16, 16, 0x7, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.nChannels) + " x " + std::to_string(row.wBits));
        AudioFixture a(44100, 4096, 48000, row.nChannels, row.wBits);
        // Mask and valid bits are set once the pin exists, so the expectations below hold only if
        // GetMediaType reads them from the reader when it is called. A pin that kept a copy from
        // its construction would fail the 20-bit row.
        a.f.pReader->m_dwChannelMask = row.dwChannelMask;
        a.f.pReader->m_wValidBitsPerSample = row.wValidBits;
        CMediaType mt;
        ASSERT_EQ(a.pPin->GetMediaType(0, &mt), S_OK);
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        EXPECT_EQ(mt.lSampleSize, ULONG(row.wBits / 8));
        if (!row.bExtensible) {
            ASSERT_EQ(mt.cbFormat, 18u);
            EXPECT_EQ(std::memcmp(mt.pbFormat, &a.f.pReader->m_wfx, 18), 0);
            // The plain rows stop here, since the rest reads fields that an 18-byte block does not
            // have.
            continue;
        }
        // 40 bytes are the 18 of WAVEFORMATEX and the 22 that follow it, and cbSize must announce
        // those same 22.
        ASSERT_EQ(mt.cbFormat, 40u);
        WAVEFORMATEXTENSIBLE wfex;
        std::memcpy(&wfex, mt.pbFormat, sizeof(wfex));
        EXPECT_EQ(wfex.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(wfex.Format.cbSize, 22);
        EXPECT_EQ(wfex.Format.nChannels, row.nChannels);
        EXPECT_EQ(wfex.Format.nSamplesPerSec, 48000u);
        EXPECT_EQ(wfex.Format.wBitsPerSample, row.wBits);
        // The frame size comes from the container and not from the valid bits: the 20-bit row has
        // 2 * 24 / 8 = 6 bytes a frame, hence 288000 bytes a second.
        EXPECT_EQ(wfex.Format.nBlockAlign, row.nChannels * row.wBits / 8);
        EXPECT_EQ(wfex.Format.nAvgBytesPerSec, 48000u * wfex.Format.nBlockAlign);
        EXPECT_EQ(wfex.Samples.wValidBitsPerSample, row.wValidBits);
        EXPECT_EQ(wfex.dwChannelMask, row.dwChannelMask);
        // KSDATAFORMAT_SUBTYPE_PCM, {00000001-0000-0010-8000-00aa00389b71}.
        const GUID pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
        EXPECT_EQ(wfex.SubFormat, pcm);
        // The whole block decides acceptance.
        EXPECT_EQ(a.pPin->CheckMediaType(&mt), S_OK);
        // The loop runs over the extension too, so a type that differs only in valid bits, channel
        // mask or subformat is refused as well.
        for (ULONG i = 0; i < mt.cbFormat; ++i) {
            CMediaType changed(mt);
            changed.pbFormat[i] ^= 0x01;
            EXPECT_NE(a.pPin->CheckMediaType(&changed), S_OK) << "byte " << i;
        }
    }
}

TEST(PinsAudioType, SampleSizeIsBytesPerChannelSample) {
    struct Row {
        WORD nChannels, wBits;
        ULONG cbSample;
    };
    // The channel count must not enter the result: 6 x 24 gives 3 and not the 18 bytes of its
    // frame, and 2 x 8 gives the same 1 as 1 x 8.
    const Row rows[] = {{1, 8, 1}, {2, 8, 1}, {1, 16, 2}, {6, 24, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.nChannels) + " x " + std::to_string(row.wBits));
        AudioFixture a(44100, 4096, 44100, row.nChannels, row.wBits);
        CMediaType mt;
        ASSERT_EQ(a.pPin->GetMediaType(0, &mt), S_OK);
        EXPECT_TRUE(mt.bFixedSizeSamples);
        EXPECT_EQ(mt.lSampleSize, row.cbSample);
    }
}

TEST(PinsAudioType, ABlockWithoutAWholeFrameFailsConstruction) {
    // Nothing but the result code is looked at, as a pin whose construction failed is not to be
    // used further.
    AudioFixture a(44100, 0);
    EXPECT_EQ(a.hrConstruction, E_FAIL);
}

TEST(PinsAudioType, DurationAndStopAreExact) {
    // 60 s and 10 s of frames at 44.1 kHz, and an odd rate.
    struct Row {
        DWORD dwRate, cFrames;
        REFERENCE_TIME rtDuration;
    };
    // The first two rows divide evenly. In the third, 1470 / 22050 s is 666666.67 units of 100 ns
    // and must come out as 666667, so the duration is not truncated the way the sample stamps are.
    const Row rows[] = {{44100, 44100 * 60, 600000000},
                        {44100, 441000, 100000000},
                        {22050, 1470, 666667}};
    for (const Row& row : rows) {
        AudioFixture a(row.cFrames, 1024, row.dwRate);
        LONGLONG llDuration = 0, llStop = 0;
        EXPECT_EQ(a.pPin->GetDuration(&llDuration), S_OK);
        EXPECT_EQ(a.pPin->GetStopPosition(&llStop), S_OK);
        EXPECT_EQ(llDuration, row.rtDuration);
        EXPECT_EQ(llStop, row.rtDuration);
    }
}

TEST(PinsAudioBuffers, DecideBufferSizeTable) {
    struct Row {
        const char* what;
        ALLOCATOR_PROPERTIES request;
        LONG lGrantDelta;
        ALLOCATOR_PROPERTIES expectedRequest;
        HRESULT hr;
    };
    // The members are cBuffers, cbBuffer, cbAlign and cbPrefix. A buffer size of up to 100 bytes
    // gives way to one reader block, 4096 frames of 4 bytes, and a count of 0 becomes 1; from 101
    // bytes on the request stands, even though it is no multiple of a frame. The last two rows
    // shrink the grant: 16384 - 16381 leaves 3 bytes, less than a frame, and fails, while 16384 -
    // 4 leaves 4095 whole frames and passes.
    const Row rows[] = {
        {"nothing asked", {0, 0, 1, 0}, 0, {1, 4 * 4096, 1, 0}, S_OK},
        {"100 bytes are replaced", {2, 100, 1, 0}, 0, {2, 4 * 4096, 1, 0}, S_OK},
        {"101 bytes are kept", {3, 101, 4, 2}, 0, {3, 101, 4, 2}, S_OK},
        {"a granted buffer under one frame", {1, 0, 1, 0}, -(4 * 4096 - 3), {1, 4 * 4096, 1, 0},
         E_FAIL},
        {"a smaller granted buffer still holding frames", {1, 0, 1, 0}, -4, {1, 4 * 4096, 1, 0},
         S_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AudioFixture a;
        CRecordingAllocator allocator;
        allocator.m_lGrantDelta = row.lGrantDelta;
        // DecideBufferSize gets a pointer it may write through, so it works on a copy and the
        // table row stays constant.
        ALLOCATOR_PROPERTIES request = row.request;
        EXPECT_EQ(a.pPin->DecideBufferSize(&allocator, &request), row.hr);
        EXPECT_EQ(allocator.m_request.cBuffers, row.expectedRequest.cBuffers);
        EXPECT_EQ(allocator.m_request.cbBuffer, row.expectedRequest.cbBuffer);
        EXPECT_EQ(allocator.m_request.cbAlign, row.expectedRequest.cbAlign);
        EXPECT_EQ(allocator.m_request.cbPrefix, row.expectedRequest.cbPrefix);
    }

    AudioFixture a;
    CRecordingAllocator refusing;
    // The allocator's own error must reach the caller unchanged, and not be turned into the E_FAIL
    // that a too small grant gives.
    refusing.m_hrSetProperties = E_OUTOFMEMORY;
    ALLOCATOR_PROPERTIES request{1, 0, 1, 0};
    EXPECT_EQ(a.pPin->DecideBufferSize(&refusing, &request), E_OUTOFMEMORY);
}

TEST(PinsAudioFill, A402ByteSampleCarriesAHundredFramesAndTheLastBlockLess) {
    // 110 frames: one full sample of 100, then the last 10.
    AudioFixture a(110);
    ASSERT_EQ(a.pPin->Active(), S_OK);  // unconnected: positions the pin, starts no thread
    // 402 bytes hold 100 frames of 4 bytes and 2 bytes over. Only whole frames are filled, so the
    // actual length is 400.
    LooseSample first(402);
    ASSERT_EQ(a.pPin->FillBuffer(first.get()), S_OK);
    EXPECT_EQ(first.get()->GetActualDataLength(), 400);
    EXPECT_EQ(first.get()->IsSyncPoint(), S_OK);
    REFERENCE_TIME rtStart = -1, rtStop = -1;
    ASSERT_EQ(first.get()->GetTime(&rtStart, &rtStop), S_OK);
    EXPECT_EQ(rtStart, 0);
    // 100 * 10000000 / 44100 is 22675.7.
    EXPECT_EQ(rtStop, 22675);  // 100 frames at 44.1 kHz, truncated
    LONGLONG llStart = -1, llStop = -1;
    ASSERT_EQ(first.get()->GetMediaTime(&llStart, &llStop), S_OK);
    EXPECT_EQ(llStart, 0);
    EXPECT_EQ(llStop, 100);
    DWORD dwFrame = 0;
    // The test reader's sound carries each frame's number in its 4 bytes, so reading the last
    // frame of the sample shows that the right data was copied as far as the end.
    std::memcpy(&dwFrame, first.Data() + 99 * 4, 4);
    EXPECT_EQ(dwFrame, 99u);

    LooseSample last(402);
    ASSERT_EQ(a.pPin->FillBuffer(last.get()), S_OK);
    EXPECT_EQ(last.get()->GetActualDataLength(), 40);
    ASSERT_EQ(last.get()->GetTime(&rtStart, &rtStop), S_OK);
    // The start equals the stop of the sample before, with no gap from rounding, because both come
    // from the same frame number, 100. The stop is 110 * 10000000 / 44100 = 24943.3, cut to 24943.
    EXPECT_EQ(rtStart, 22675);
    EXPECT_EQ(rtStop, 24943);  // 110 frames
    EXPECT_EQ(last.get()->IsDiscontinuity(), S_FALSE);
    std::memcpy(&dwFrame, last.Data(), 4);
    EXPECT_EQ(dwFrame, 100u);

    LooseSample after(402);
    // S_FALSE is how FillBuffer reports the end of the stream. The call that finds nothing left
    // must not move the position, which stays at the stop of the last sample.
    EXPECT_EQ(a.pPin->FillBuffer(after.get()), S_FALSE);
    LONGLONG llPosition = 0;
    EXPECT_EQ(a.pPin->GetCurrentPosition(&llPosition), S_OK);
    EXPECT_EQ(llPosition, 24943);
}

TEST(PinsAudioFill, ASampleSmallerThanOneFrameEndsTheStream) {
    AudioFixture a;
    ASSERT_EQ(a.pPin->Active(), S_OK);
    // 3 bytes cannot take a 4-byte frame. The stream ends although there is sound left, since
    // samples with no data in them would never bring the position forward.
    LooseSample tiny(3);
    EXPECT_EQ(a.pPin->FillBuffer(tiny.get()), S_FALSE);
}

TEST(PinsAudioSeeking, StartsAreRoundedUpToWholeBlocks) {
    struct Row {
        const char* what;
        LONGLONG llStart;
        LONGLONG llPosition;    // reported at once, the filter being stopped: the start
                                // asked for (within the movie), not its block's
        LONGLONG llFirstFrame;  // of the first sample of the next run; -1: end of stream
        REFERENCE_TIME rtFirstStream;
    };
    // 1.5 s is frame 66150, inside block 16, so delivery begins with block 17 at frame 69632. That
    // frame plays at 15789569, which is 789569 after the start asked for. In the second row 929025
    // is frame 4097, one past a boundary, and nearly a whole block is skipped. Stream time counts
    // from the start asked for even when it lies before the movie: from -20000000, frame 0 is due
    // at 20000000. The -2 in the last row only marks a position that is checked by a lower bound.
    const Row rows[] = {
        {"the 1.5 s example", 15000000, 15000000, 17 * 4096, 789569},
        {"the first frame after a block", 929025, 929025, 2 * 4096, 1857596 - 929025},
        {"zero", 0, 0, 0, 0},
        {"before the movie", -20000000, 0, 0, 20000000},
        {"past the end", 30000000, 30000000, -1, 0},
        {"the end of time", std::numeric_limits<LONGLONG>::max(), -2, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AudioFixture a;
        GraphUnderTest g(a.f.pFilter);
        runtime::CSinkFilter* pSink = g.Connect(a.pPin, nullptr);
        // SetPositions takes its times through a non-const pointer, so it is handed a copy of the
        // row's value.
        LONGLONG llStart = row.llStart;
        ASSERT_EQ(a.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning),
                  S_OK);
        LONGLONG llPosition = 0;
        EXPECT_EQ(a.pPin->GetCurrentPosition(&llPosition), S_OK);
        if (row.llPosition >= 0) {
            EXPECT_EQ(llPosition, row.llPosition);
        } else {
            EXPECT_GT(llPosition, 2 * 10000000);  // well past the end of the movie
        }
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
        const auto events = pSink->Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front().kind, SinkEvent::Kind::NewSegment);
        // The segment announces the start exactly as it was asked for, negative or far past the
        // end, while the reported position and the first sample are adjusted.
        EXPECT_EQ(events.front().rtSegmentStart, row.llStart);
        const auto samples = SamplesOf(events);
        // A start with no block left after it still yields a segment and an end of stream, so the
        // sink is not left waiting for a sample.
        if (row.llFirstFrame < 0) {
            EXPECT_TRUE(samples.empty());
        } else {
            ASSERT_FALSE(samples.empty());
            EXPECT_EQ(samples[0].llMediaStart, row.llFirstFrame);
            EXPECT_EQ(samples[0].rtStart, row.rtFirstStream);
            EXPECT_TRUE(samples[0].bDiscontinuity);
        }
        // An end of stream alone could also follow a failure, so the graph's events are searched
        // for an abort.
        for (LONG lCode : g.TakeEventCodes()) EXPECT_NE(lCode, EC_ERRORABORT);
    }
}

TEST(PinsAudioStreaming, ConsecutiveSamplesTouchAndRunToTheEndOfTheSound) {
    // 88210 frames are 21 blocks and a part of the 22nd, so the sound ends inside a block and the
    // last frames have to be delivered from a short one.
    AudioFixture a(44100 * 2 + 10);
    GraphUnderTest g(a.f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(a.pPin, nullptr);
    LONGLONG llStop = 30000000;  // past the end of the sound
    ASSERT_EQ(a.pPin->SetPositions(nullptr, AM_SEEKING_NoPositioning, &llStop,
                                   AM_SEEKING_AbsolutePositioning),
              S_OK);
    ASSERT_TRUE(SUCCEEDED(g.Run()));
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));
    const auto events = pSink->Events();
    EXPECT_EQ(events.front().rtSegmentStop, 30000000);
    EXPECT_EQ(events.back().kind, SinkEvent::Kind::EndOfStream);
    const auto samples = SamplesOf(events);
    ASSERT_GE(samples.size(), 2u);
    LONGLONG llFrames = 0;
    // llFrames carries the media stop of one sample over to the next, so a lost or repeated frame
    // shows at the sample where it happens.
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        const auto& s = samples[i];
        EXPECT_EQ(s.bDiscontinuity, i == 0);
        EXPECT_TRUE(s.bSyncPoint);
        EXPECT_EQ(s.llMediaStart, llFrames);
        // The stamp is worked out from the frame count since the beginning and then truncated, so
        // rounding errors do not add up: frame 4096 is at 928798. Adding up truncated sample
        // lengths would drift away from this.
        EXPECT_EQ(s.rtStart, static_cast<REFERENCE_TIME>(llFrames * 10000000.0 / 44100));
        if (i > 0) {
            EXPECT_EQ(s.rtStart, samples[i - 1].rtStop);
        }
        llFrames = s.llMediaStop;
        EXPECT_EQ(s.lActual, (s.llMediaStop - s.llMediaStart) * 4);
    }
    EXPECT_EQ(llFrames, 44100 * 2 + 10);
    // 88210 * 10000000 / 44100 = 20002267.6, truncated. The sound's own end sets the last stamp,
    // not the later stop of 30000000.
    EXPECT_EQ(samples.back().rtStop, 20002267);
    for (LONG lCode : g.TakeEventCodes()) EXPECT_NE(lCode, EC_ERRORABORT);
}

// The rate band: 2.0 ends the stream at the restart; 1.00005 plays on, and the stamps go on
// from where they were.
TEST(PinsAudioStreaming, RatesOutsideTheBandEndTheStream) {
    struct Row {
        double dRate;
        bool bPlaysOn;
    };
    // The rows lie on both sides of 1.0, two close to it and two far off. They do not fix the
    // exact limits of the band.
    const Row rows[] = {{2.0, false}, {1.00005, true}, {0.9999, true}, {0.5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("rate " + std::to_string(row.dRate));
        AudioFixture a(44100 * 2);
        GraphUnderTest g(a.f.pFilter);
        runtime::CSinkFilter* pSink = g.Connect(a.pPin, nullptr);
        // Three samples go through, then the sink holds the fourth.
        int cTaken = 0;
        pSink->SetSampleCallback([&](IMediaSample*) {
            // The count goes on past 3, so the sink is set to block once and the samples after the
            // restart are not held again.
            if (++cTaken == 3) pSink->SetBlocking(TRUE);
            return S_OK;
        });
        ASSERT_TRUE(SUCCEEDED(g.Pause()));
        ASSERT_TRUE(pSink->WaitUntilBlocked(10000));

        // The rate is changed while the sink still holds a sample, and the sink is let go only
        // afterwards. The other way round, the held sample could be taken and more could follow
        // before the flush.
        ASSERT_EQ(a.pPin->SetRate(row.dRate), S_OK);
        pSink->SetBlocking(FALSE);
        ASSERT_TRUE(pSink->WaitForEndOfStream(10000));

        const auto events = pSink->Events();
        size_t iFlush = 0;
        while (iFlush < events.size() && events[iFlush].kind != SinkEvent::Kind::BeginFlush)
            ++iFlush;
        // Both the events before the flush and the two after it are needed below, so the bounds
        // are asserted before any of them is indexed.
        ASSERT_LT(iFlush + 2, events.size());
        ASSERT_GT(iFlush, 0u);
        EXPECT_EQ(events[iFlush + 1].kind, SinkEvent::Kind::EndFlush);
        ASSERT_EQ(events[iFlush + 2].kind, SinkEvent::Kind::NewSegment);
        EXPECT_EQ(events[iFlush + 2].dSegmentRate, row.dRate);
        // The last sample delivered before the restart.
        const runtime::SinkSample* pBefore = nullptr;
        // The loop keeps overwriting the pointer and ends with the last sample ahead of the flush.
        // It points into events, which is not changed afterwards.
        for (size_t i = 0; i < iFlush; ++i)
            if (events[i].kind == SinkEvent::Kind::Sample) pBefore = &events[i].sample;
        ASSERT_NE(pBefore, nullptr);
        // The copy begins after BeginFlush, EndFlush and NewSegment, so it holds just what the
        // restarted stream delivered.
        std::vector<runtime::SinkEvent> after(events.begin() + iFlush + 3, events.end());
        const auto samplesAfter = SamplesOf(after);
        if (!row.bPlaysOn) {
            // A rate outside the band is accepted by SetRate and announced in the new segment; it
            // shows only in the stream, which ends without a sample.
            EXPECT_TRUE(samplesAfter.empty());
            EXPECT_EQ(after.back().kind, SinkEvent::Kind::EndOfStream);
        } else {
            ASSERT_FALSE(samplesAfter.empty());
            const auto& first = samplesAfter.front();
            EXPECT_TRUE(first.bDiscontinuity);
            // The sample blocked at the restart was refused by the flush; delivery resumes
            // from the next whole block after the last sample taken, and its stream time
            // carries on from that sample's end by the media time in between.
            EXPECT_EQ(first.llMediaStart % 4096, 0);
            const REFERENCE_TIME rtMediaStart =
                static_cast<REFERENCE_TIME>(first.llMediaStart * 10000000.0 / 44100);
            const REFERENCE_TIME rtMediaBefore =
                static_cast<REFERENCE_TIME>(pBefore->llMediaStop * 10000000.0 / 44100);
            EXPECT_GE(first.llMediaStart, pBefore->llMediaStop);
            // If the last sample taken ended at frame 12288 (2786394) and delivery resumed at
            // 16384 (3715192), the stream time would move on by 928798. Each conversion is
            // truncated separately, hence the tolerance of one unit.
            EXPECT_NEAR(static_cast<double>(first.rtStart),
                        static_cast<double>(pBefore->rtStop + rtMediaStart - rtMediaBefore), 1.0);
            EXPECT_EQ(samplesAfter.back().llMediaStop, 44100 * 2);
        }
        for (LONG lCode : g.TakeEventCodes()) EXPECT_NE(lCode, EC_ERRORABORT);
    }
}

}  // namespace

namespace {

// This is the 1.5 s start of the table above, now given to a pin that is already streaming, so the
// restart has to go through a flush.
TEST(PinsAudioSeeking, NewStartWhileActiveFlushesAndResumesAtTheNextWholeBlock) {
    AudioFixture a(44100 * 3);
    GraphUnderTest g(a.f.pFilter);
    runtime::CSinkFilter* pSink = g.Connect(a.pPin, nullptr);
    // Blocking from the outset keeps the streaming thread in the delivery of its first sample, so
    // the seek is sure to meet an active pin with a sample under way.
    pSink->SetBlocking(TRUE);
    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    ASSERT_TRUE(pSink->WaitUntilBlocked(10000));

    LONGLONG llStart = 15000000;
    ASSERT_EQ(a.pPin->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                   AM_SEEKING_NoPositioning),
              S_OK);
    // The sink is released only when SetPositions has returned, so the held sample from the old
    // position meets the flush instead of being taken.
    pSink->SetBlocking(FALSE);
    ASSERT_TRUE(pSink->WaitForEndOfStream(10000));

    const auto events = pSink->Events();
    size_t iFlush = 0;
    while (iFlush < events.size() && events[iFlush].kind != SinkEvent::Kind::BeginFlush) ++iFlush;
    // Five events in a row are checked from here: the two of the flush, the segment and two
    // samples. The index must therefore reach iFlush + 4.
    ASSERT_LT(iFlush + 4, events.size());
    EXPECT_EQ(events[iFlush + 1].kind, SinkEvent::Kind::EndFlush);
    ASSERT_EQ(events[iFlush + 2].kind, SinkEvent::Kind::NewSegment);
    EXPECT_EQ(events[iFlush + 2].rtSegmentStart, 15000000);
    ASSERT_EQ(events[iFlush + 3].kind, SinkEvent::Kind::Sample);
    const auto& first = events[iFlush + 3].sample;
    EXPECT_EQ(first.llMediaStart, 17 * 4096);
    EXPECT_EQ(first.rtStart, 789569);
    EXPECT_TRUE(first.bDiscontinuity);
    ASSERT_EQ(events[iFlush + 4].kind, SinkEvent::Kind::Sample);
    // Only the first sample after the seek marks a break. The second follows on from its stop,
    // which shows that the rounding up to a block is done once and not for each sample.
    EXPECT_FALSE(events[iFlush + 4].sample.bDiscontinuity);
    EXPECT_EQ(events[iFlush + 4].sample.rtStart, first.rtStop);
    // The frames handed out are the ones at the new position.
    DWORD dwFrame = 0;
    std::memcpy(&dwFrame, first.data.data(), 4);
    EXPECT_EQ(dwFrame, 17u * 4096u);
}

}  // namespace
