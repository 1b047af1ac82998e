#include "core/indesign/indesign_program_read.h"

#include "core/access/osa.h"
#include "core/indesign/indesign_frame.h"
#include "platform/kestrune_error.h"
#include "platform/text.h"

namespace kestrune {

std::string InDesignProgram::readScript() {
    // Fields are apart by the unit separator and rows end with a line feed. Counting words raises
    // an error for an item whose contents are no text, so the counts sit in try blocks: an error
    // ends a page's count and keeps what it had counted.
    return "tell application id " + appleQuoted(InDesignAdapter::bundleID) + R"(
	if (count documents) is 0 then return "ERR Open a document in InDesign."
	set docRef to active document
	set sep to character id 31
	set output to ""
	set spreadNumber to 0
	repeat with spreadRef in spreads of docRef
		set spreadNumber to spreadNumber + 1
		set pageNumber to 0
		repeat with pageRef in pages of spreadRef
			set pageNumber to pageNumber + 1
			set pageWords to 0
			try
				repeat with frameRef in text frames of pageRef
					set pageWords to pageWords + (count words of contents of frameRef)
				end repeat
			end try
			set pageID to (id of pageRef) as string
			set output to output & "PAGE" & sep & spreadNumber & sep & pageNumber & sep & pageID & sep & pageWords & linefeed
			repeat with itemRef in page items of pageRef
				set itemKind to "frame"
				try
					if (count graphics of itemRef) > 0 then set itemKind to "image"
				end try
				set itemWords to 0
				if itemKind is "frame" then
					try
						set itemWords to count words of contents of itemRef
						if itemWords > 0 then set itemKind to "text"
					end try
				end if
				set itemBounds to geometric bounds of itemRef
				set itemName to ""
				try
					set itemName to name of itemRef as string
				end try
				set output to output & "ITEM" & sep & spreadNumber & sep & pageNumber & sep & pageID & sep & ((id of itemRef) as string) & sep & itemKind & sep & (item 1 of itemBounds) & sep & (item 2 of itemBounds) & sep & (item 3 of itemBounds) & sep & (item 4 of itemBounds) & sep & itemWords & sep & itemName & linefeed
			end repeat
		end repeat
	end repeat
	return output
end tell)";
}

std::optional<std::string> InDesignProgram::errorMessage(std::string_view reply) {
    if (!reply.starts_with("ERR")) return std::nullopt;
    auto message = Text::trimExceptLineBreaks(reply.substr(3));
    return message.empty() ? "Open a document in InDesign." : message;
}

InDesignProgram::Model InDesignProgram::readModel(const ApplicationHosts& hosts) {
    const auto reply = Text::trim(OSA::run(readScript(), 60, hosts));
    if (auto message = errorMessage(reply)) throw KestruneError(*message);
    return model(reply);
}

}  // namespace kestrune
