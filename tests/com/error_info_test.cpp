// COM's error objects and automation strings: what CreateErrorInfo makes, how SetErrorInfo and
// GetErrorInfo hand the calling thread's object over, and the BSTR layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "com/objbase.h"
#include "com/oleauto.h"

namespace {

std::u16string TextOf(BSTR bstr) { return std::u16string(bstr, SysStringLen(bstr)); }

TEST(ComErrorInfo, CreatedObjectKeepsWhatItIsGiven)
{
    ICreateErrorInfo* pCreate = nullptr;
    ASSERT_EQ(CreateErrorInfo(&pCreate), S_OK);
    EXPECT_EQ(CreateErrorInfo(nullptr), E_INVALIDARG);
    const GUID guid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(pCreate->SetGUID(guid), S_OK);
    std::u16string source = u"source", description = u"no movie atom ('moov') in the file";
    EXPECT_EQ(pCreate->SetSource(source.data()), S_OK);
    EXPECT_EQ(pCreate->SetDescription(description.data()), S_OK);
    EXPECT_EQ(pCreate->SetHelpContext(7), S_OK);

    IErrorInfo* pInfo = nullptr;
    ASSERT_EQ(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
    GUID back = GUID_NULL;
    EXPECT_EQ(pInfo->GetGUID(&back), S_OK);
    EXPECT_TRUE(back == guid);
    BSTR bstr = nullptr;
    ASSERT_EQ(pInfo->GetDescription(&bstr), S_OK);
    EXPECT_EQ(TextOf(bstr), description);
    SysFreeString(bstr);
    ASSERT_EQ(pInfo->GetSource(&bstr), S_OK);
    EXPECT_EQ(TextOf(bstr), source);
    SysFreeString(bstr);
    // Never set: a null string.
    bstr = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(pInfo->GetHelpFile(&bstr), S_OK);
    EXPECT_EQ(bstr, nullptr);
    DWORD dwContext = 0;
    EXPECT_EQ(pInfo->GetHelpContext(&dwContext), S_OK);
    EXPECT_EQ(dwContext, 7u);

    // Back to the one reference each pointer holds.
    EXPECT_EQ(pInfo->Release(), 1u);
    EXPECT_EQ(pCreate->Release(), 0u);
}

TEST(ComErrorInfo, GetErrorInfoHandsTheThreadsObjectOverOnce)
{
    ICreateErrorInfo* pCreate = nullptr;
    ASSERT_EQ(CreateErrorInfo(&pCreate), S_OK);
    IErrorInfo* pInfo = nullptr;
    ASSERT_EQ(pCreate->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&pInfo)), S_OK);
    pCreate->Release();

    EXPECT_EQ(SetErrorInfo(1, pInfo), E_INVALIDARG);
    ASSERT_EQ(SetErrorInfo(0, pInfo), S_OK);
    // The thread holds its own reference: the caller's can go.
    EXPECT_EQ(pInfo->Release(), 1u);

    // Another thread sees none of it.
    std::thread([] {
        IErrorInfo* pOther = reinterpret_cast<IErrorInfo*>(0x1);
        EXPECT_EQ(GetErrorInfo(0, &pOther), S_FALSE);
        EXPECT_EQ(pOther, nullptr);
    }).join();

    IErrorInfo* pTaken = nullptr;
    EXPECT_EQ(GetErrorInfo(1, &pTaken), E_INVALIDARG);
    ASSERT_EQ(GetErrorInfo(0, &pTaken), S_OK);
    EXPECT_EQ(pTaken, pInfo);
    EXPECT_EQ(GetErrorInfo(0, &pInfo), S_FALSE);
    EXPECT_EQ(pInfo, nullptr);

    // Setting it again and clearing releases the thread's reference.
    ASSERT_EQ(SetErrorInfo(0, pTaken), S_OK);
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(pTaken->Release(), 0u);
}

TEST(ComBstr, LengthPrefixAndTerminator)
{
    BSTR bstr = SysAllocString(u"QuickTime");
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(SysStringLen(bstr), 9u);
    uint32_t cbPrefix = 0;
    std::memcpy(&cbPrefix, reinterpret_cast<BYTE*>(bstr) - 4, 4);
    EXPECT_EQ(cbPrefix, 18u);
    EXPECT_EQ(bstr[9], 0);
    SysFreeString(bstr);

    // Embedded NULs count; a null source gives zeroed characters.
    const OLECHAR withNul[] = {u'a', 0, u'b'};
    bstr = SysAllocStringLen(withNul, 3);
    EXPECT_EQ(SysStringLen(bstr), 3u);
    EXPECT_EQ(bstr[2], u'b');
    SysFreeString(bstr);
    bstr = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(bstr[0], 0);
    EXPECT_EQ(bstr[2], 0);
    SysFreeString(bstr);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

}  // namespace
