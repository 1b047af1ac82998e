#pragma once

#include <string_view>

#include <gtest/gtest.h>

#include "service/service_error.h"

namespace kestrune {

// The ServiceError that `call` throws. A call that throws none fails the test and gives an error
// with an empty sentence and status 0, which no expectation matches; any other exception passes.
template <class Call>
ServiceError serviceFailure(Call&& call) {
    try {
        call();
    } catch (const ServiceError& error) {
        return error;
    }
    ADD_FAILURE() << "no ServiceError";
    return ServiceError("", 0);
}

// Expects `call` to throw the ServiceError with exactly this sentence and status.
template <class Call>
void expectFailure(Call&& call, std::string_view sentence, int status) {
    const ServiceError error = serviceFailure(call);
    EXPECT_EQ(error.message(), sentence);
    EXPECT_EQ(error.status(), status);
}

}  // namespace kestrune
