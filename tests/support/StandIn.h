#pragma once
// A host stand-in with the module's parameters declared, and a way to run
// test code inside a call, where the host's callbacks and suites answer.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/LoadedModule.h"

namespace mvs::test {

// Any command number the module does not know: CallWith never reaches it.
inline constexpr std::int32_t kTestCommand = 99;

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host.SetupParams(), ErrNone);
        host.ResetAccounting();
    }

    // Runs body(inData, params) as the body of one call.
    template <typename Body>
    ErrorCode Within(Body&& body, const hostsim::CallSettings& settings = {},
                     hostsim::Image* input = nullptr) {
        OutData out{};
        return host.CallWith([&](std::int32_t, InData* inData, OutData*, ParamDef* params[],
                                 EffectWorld*) { return body(*inData, params); },
                             kTestCommand, out, settings, input);
    }

public:
    // Suites lent in a call, for test bodies of any shape.
    template <typename Table>
    static const Table* Acquire(const InData& inData, const char* name, std::int32_t version) {
        const void* table = nullptr;
        if (inData.basicSuite->AcquireSuite(name, version, &table) != ErrNone) {
            return nullptr;
        }
        return static_cast<const Table*>(table);
    }

    // A suite the test cannot do without: a missing one ends the test.
    template <typename Table>
    static const Table& Need(const InData& inData, const char* name, std::int32_t version) {
        const Table* table = Acquire<Table>(inData, name, version);
        if (table == nullptr) {
            throw std::runtime_error(std::string("suite not lent: ") + name);
        }
        return *table;
    }

protected:
    hostsim::Host host{LoadedModule()};
};

}  // namespace mvs::test
