#include "tests/runtime/test_support.h"

namespace {

// COM for the test thread and the runtime's classes for every test of the binary.
class RuntimeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(S_OK, RuntimeRegisterBuiltinClasses());
    }
    void TearDown() override
    {
        EXPECT_EQ(S_OK, RuntimeRevokeBuiltinClasses());
        CoUninitialize();
    }
};

const auto* const g_pEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

}  // namespace
