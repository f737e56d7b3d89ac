// Connecting a CBaseOutputPin: the refusals, type negotiation with partial types, and
// allocator negotiation falling back from the downstream allocator to a new one.
#include "testsource.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testsource::Rig;

[[maybe_unused]] auto* const g_com = ::testing::AddGlobalTestEnvironment(new testsource::ComEnvironment);

CMediaType PartialType(const GUID* pMajor, const GUID* pSub)
{
    CMediaType mt;
    if (pMajor != NULL) {
        mt.SetType(pMajor);
    }
    if (pSub != NULL) {
        mt.SetSubtype(pSub);
    }
    return mt;
}

CMediaType OfferedType()
{
    CMediaType mt;
    testsource::BuildOfferedType(&mt);
    return mt;
}

struct ConnectCase {
    const char* situation;
    std::function<void(Rig&)> arrange;
    std::function<CMediaType()> type;  // empty: connect with no type
    HRESULT expected;
};

TEST(BaseclassesConnection, CasesAndTheirResults)
{
    const ConnectCase cases[] = {
        {"any type", nullptr, nullptr, S_OK},
        {"the offered type, fully given", nullptr, OfferedType, S_OK},
        {"major type only (GUID_NULL wildcards)", nullptr,
         [] { return PartialType(&MEDIATYPE_Video, NULL); }, S_OK},
        {"major type and subtype", nullptr,
         [] { return PartialType(&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32); }, S_OK},
        {"subtype only", nullptr, [] { return PartialType(NULL, &MEDIASUBTYPE_RGB32); }, S_OK},
        {"a fully given type the pin refuses", nullptr,
         [] {
             CMediaType mt = OfferedType();
             mt.SetSubtype(&MEDIASUBTYPE_RGB24);
             return mt;
         },
         VFW_E_TYPE_NOT_ACCEPTED},
        {"a partial type nothing matches", nullptr,
         [] { return PartialType(&MEDIATYPE_Audio, NULL); }, VFW_E_NO_ACCEPTABLE_TYPES},
        {"downstream offers only types the pin refuses, then the pin's own is taken",
         [](Rig& r) {
             r.downstream.m_offered.push_back(PartialType(&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM));
         },
         nullptr, S_OK},
        {"downstream refuses every type",
         [](Rig& r) { r.downstream.m_hrReceiveConnection = VFW_E_TYPE_NOT_ACCEPTED; }, nullptr,
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"downstream fails for its own reason",
         [](Rig& r) { r.downstream.m_hrReceiveConnection = E_OUTOFMEMORY; }, nullptr, E_OUTOFMEMORY},
        {"downstream has no IMemInputPin", [](Rig& r) { r.downstream.m_bMemInput = false; }, nullptr,
         E_NOINTERFACE},
        {"downstream is an output pin", [](Rig& r) { r.downstream.m_dir = PINDIR_OUTPUT; }, nullptr,
         VFW_E_INVALID_DIRECTION},
        {"filter not stopped", [](Rig& r) { ASSERT_EQ(r.pFilter->Pause(), S_OK); }, nullptr,
         VFW_E_NOT_STOPPED},
        {"already connected",
         [](Rig& r) { ASSERT_EQ(r.pPin->Connect(&r.second, NULL), S_OK); },
         nullptr, VFW_E_ALREADY_CONNECTED},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.situation);
        Rig rig(false);
        if (c.arrange) {
            c.arrange(rig);
        }
        CMediaType mt;
        const AM_MEDIA_TYPE* pmt = NULL;
        if (c.type) {
            mt = c.type();
            pmt = &mt;
        }
        const bool bWasConnected = rig.pPin->IsConnected();
        EXPECT_EQ(rig.pPin->Connect(&rig.downstream, pmt), c.expected);
        if (c.expected == S_OK) {
            IPin* pTo = NULL;
            ASSERT_EQ(rig.pPin->ConnectedTo(&pTo), S_OK);
            EXPECT_EQ(pTo, static_cast<IPin*>(&rig.downstream));
            pTo->Release();
            AM_MEDIA_TYPE got;
            ASSERT_EQ(rig.pPin->ConnectionMediaType(&got), S_OK);
            EXPECT_TRUE(static_cast<CMediaType&>(got) == OfferedType());
            FreeMediaType(got);
            EXPECT_TRUE(rig.downstream.m_mt == OfferedType());
        } else if (!bWasConnected) {
            // A failed connection leaves nothing behind on either side.
            EXPECT_FALSE(rig.pPin->IsConnected());
            EXPECT_EQ(rig.downstream.m_pConnected, nullptr);
            IPin* pTo = &rig.downstream;
            EXPECT_EQ(rig.pPin->ConnectedTo(&pTo), VFW_E_NOT_CONNECTED);
            EXPECT_EQ(pTo, nullptr);
        }
    }
}

TEST(BaseclassesConnection, DisconnectTwiceAndWhileActive)
{
    Rig rig;
    ASSERT_TRUE(rig.pPin->IsConnected());
    ASSERT_EQ(rig.pFilter->Pause(), S_OK);
    EXPECT_EQ(rig.pPin->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_TRUE(rig.pPin->IsConnected());
    ASSERT_EQ(rig.pFilter->Stop(), S_OK);
    EXPECT_EQ(rig.pPin->Disconnect(), S_OK);
    EXPECT_EQ(rig.pPin->Disconnect(), S_FALSE);
    // The allocator was decommitted and given back.
    EXPECT_FALSE(rig.downstream.m_allocator.m_bCommitted);
    EXPECT_EQ(rig.downstream.m_allocator.m_ref.Refs(), 1);
    AM_MEDIA_TYPE mt;
    EXPECT_EQ(rig.pPin->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(mt.majortype, GUID_NULL);
}

// Allocator negotiation, with a second allocator served as CLSID_MemoryAllocator.
class BaseclassesAllocatorNegotiation : public ::testing::Test {
protected:
    fakes::FakeAllocator m_ownAllocator;
    fakes::FakeClassFactory m_factory{&m_ownAllocator};
    fakes::ClassRegistration m_registration{CLSID_MemoryAllocator, &m_factory};
};

TEST_F(BaseclassesAllocatorNegotiation, DownstreamAllocatorFirst)
{
    ASSERT_EQ(m_registration.Result(), S_OK);
    Rig rig(false);
    rig.downstream.m_bHasRequirements = true;
    rig.downstream.m_requirements = {3, 100, 0, 0};
    ASSERT_EQ(rig.pPin->Connect(&rig.downstream, NULL), S_OK);
    ASSERT_EQ(rig.pPin->m_decideAllocators.size(), 1u);
    EXPECT_EQ(rig.pPin->m_decideAllocators[0], &rig.downstream.m_allocator);
    EXPECT_EQ(rig.downstream.m_pNotified, &rig.downstream.m_allocator);
    // The downstream pin's request, with its alignment of 0 raised to 1.
    const ALLOCATOR_PROPERTIES& req = rig.pPin->m_decideRequests[0];
    EXPECT_EQ(req.cBuffers, 3);
    EXPECT_EQ(req.cbBuffer, 100);
    EXPECT_EQ(req.cbAlign, 1);
    EXPECT_EQ(m_factory.m_cCreated, 0);
}

TEST_F(BaseclassesAllocatorNegotiation, FallsBackToANewMemoryAllocator)
{
    ASSERT_EQ(m_registration.Result(), S_OK);
    const struct {
        const char* situation;
        bool bOfferAllocator;
        HRESULT hrDownstreamSetProperties;
    } cases[] = {
        {"downstream has no allocator", false, S_OK},
        {"downstream allocator refuses the properties", true, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        m_factory.m_cCreated = 0;
        Rig rig(false);
        rig.downstream.m_bOfferAllocator = c.bOfferAllocator;
        rig.downstream.m_allocator.m_hrSetProperties = c.hrDownstreamSetProperties;
        ASSERT_EQ(rig.pPin->Connect(&rig.downstream, NULL), S_OK);
        EXPECT_EQ(m_factory.m_cCreated, 1);
        EXPECT_EQ(rig.downstream.m_pNotified, static_cast<IMemAllocator*>(&m_ownAllocator));
        EXPECT_EQ(rig.pPin->m_decideAllocators.back(), &m_ownAllocator);
        EXPECT_EQ(rig.pPin->m_decideRequests.back().cbAlign, 1);
        // Streaming uses the allocator that was agreed.
        ASSERT_EQ(rig.pFilter->Pause(), S_OK);
        EXPECT_TRUE(m_ownAllocator.m_bCommitted);
        ASSERT_TRUE(rig.pPin->m_evFilled.Wait(10000));
        ASSERT_EQ(rig.pFilter->Stop(), S_OK);
        EXPECT_FALSE(m_ownAllocator.m_bCommitted);
        rig.pPin->Disconnect();
        EXPECT_EQ(m_ownAllocator.m_ref.Refs(), 1);
    }
}

TEST_F(BaseclassesAllocatorNegotiation, NoAllocatorFailsTheConnection)
{
    ASSERT_EQ(m_registration.Result(), S_OK);
    Rig rig(false);
    rig.downstream.m_bOfferAllocator = false;
    m_ownAllocator.m_hrSetProperties = E_OUTOFMEMORY;
    EXPECT_EQ(rig.pPin->Connect(&rig.downstream, NULL), E_OUTOFMEMORY);
    EXPECT_FALSE(rig.pPin->IsConnected());
    // The downstream pin accepted the type, then was told to let go again.
    EXPECT_GE(rig.downstream.m_cReceiveConnection, 1);
    EXPECT_EQ(rig.downstream.m_pConnected, nullptr);
    EXPECT_EQ(m_ownAllocator.m_ref.Refs(), 1);
}

}  // namespace
