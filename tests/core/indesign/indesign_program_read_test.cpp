/*
 * Checks how a document is read from InDesign: readModel sends readScript() to the host with a
 * limit of 60, then turns the reply into a Model or fails with a sentence. Each test calls
 * start(), sets the reply or failure, and then reads.
 */
#include "core/indesign/indesign_program_read.h"

#include <gtest/gtest.h>

#include <string>

#include "core/indesign/indesign_program_fixture.h"
#include "core/indesign/indesign_test_support.h"
#include "fakes/failure_sentence.h"

namespace kestrune {
namespace {

using namespace InDesignProgram;

class InDesignProgramReadTest : public InDesignTest {};

TEST_F(InDesignProgramReadTest, ReadsTheDocumentThroughOneScript) {
    start();
    // The blank lines around the reply must not change the model.
    reply("\n" + InDesignProgramFixture::reply() + "\n \n");
    EXPECT_EQ(readModel(fakes.hosts), InDesignProgramFixture::document());
    reply("");  // a document without pages
    EXPECT_EQ(readModel(fakes.hosts), Model{});
    // Two reads send the script twice, so nothing is cached between them.
    expectScripts({{readScript(), 60}, {readScript(), 60}});
}

TEST_F(InDesignProgramReadTest, FailsWithTheMessageOfAnErrorReply) {
    start();
    struct Case { std::string reply, message; };
    const Case cases[] = {
        {"ERR Open a document in InDesign.", "Open a document in InDesign."},
        {"ERR", "Open a document in InDesign."},
        {"  ERR \u00A0 \n", "Open a document in InDesign."},
        {"\nERR  The document is locked.\t\n", "The document is locked."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        reply(c.reply);
        EXPECT_EQ(failureOf([this] { readModel(fakes.hosts); }), c.message);
    }
    // ERR counts at the start of a reply, not on a later line.
    EXPECT_EQ(errorMessage("OK\nERR"), std::nullopt);
}

TEST_F(InDesignProgramReadTest, PassesTheRunnersFailureOn) {
    start();
    failScript("InDesign got an error: Can't get spread 1.");
    EXPECT_EQ(failureOf([this] { readModel(fakes.hosts); }), "InDesign got an error: Can't get spread 1.");
    expectScripts({{readScript(), 60}});
}

}  // namespace
}  // namespace kestrune
