/*
 * Two fixed tables state what is true of each tool, and the functions here only build them and
 * look rows up. A caller with a host kind takes a whole table through `specs`; a caller holding
 * just a tool name goes through `find`, as WorkMemory::rung does to rank the routes of a run. Both
 * ways lead to the same rows, built on first use and shared from then on, so a fact changed in a
 * row changes for every reader at once.
 */
#include "core/planning/tool_loop/tool_specs.h"

namespace kestrune {

// A field that a row leaves out keeps its default from ToolSpec, so an omission is a statement
// too. `read_file` sets readsOnly but not verifies: reading a file after a change does not count
// as having looked at the result, while `inspect` does. `done` names no runner and therefore
// belongs to the application runner, in the browser table as well.
const std::vector<ToolSpec>& ToolSpec::all() {
    // Fields in a row must follow their order of declaration in ToolSpec, or the row does not
    // compile. Nothing compares the names under `required` with those under `parameters`, so keep
    // the two in step by hand. `inspect` and `execute_script` have no refusal because a failed
    // script check answers with the runtime's own words. The rungs feed WorkMemory::rung, which
    // keeps the highest: `read_file` and `press` together teach accessibility, and adding
    // `execute_script` makes it scripting.
    static const std::vector<ToolSpec> table = {
        {.name = "inspect_app",
         .description = "The open application, its window, and the files already in front of the user.",
         .readsOnly = true,
         .verifies = true,
         .mask = ToolMask::secrets,
         .hiddenWhenFast = true},
        {.name = "inspect_selection",
         .description = "Properties of the current selection in the open application. Returns the application's own "
                        "properties, or its error.",
         .readsOnly = true,
         .verifies = true,
         .mask = ToolMask::secrets,
         .hiddenWhenFast = true},
        {.name = "inspect_document",
         .description = "Structure of the open document: its name and counts such as pages or spreads. Does not return "
                        "the document's contents.",
         .readsOnly = true,
         .verifies = true,
         .mask = ToolMask::secrets,
         .hiddenWhenFast = true},
        {.name = "inspect",
         .description = "Read one object. code is a script that only returns information. Use this when you need a "
                        "property the other inspect tools did not show.",
         .parameters = {"code"},
         .readsOnly = true,
         .verifies = true,
         .mask = ToolMask::secrets,
         .required = {{"code", ToolArgument::Check::readScript}},
         .hiddenWhenFast = true},
        {.name = "read_file",
         .description = "Read one file. path is the file. Text comes back as text. An image comes back as its pixel size.",
         .parameters = {"path"},
         .readsOnly = true,
         .mask = ToolMask::secrets,
         .staysLocal = true,
         .required = {{"path", ToolArgument::Check::nonBlank}},
         .refusal = "Say which path to look at.",
         .authority = ToolAuthority::fileRead,
         .rung = ToolRung::file},
        {.name = "list_folder",
         .description = "List one folder. path is the folder. Returns names and sizes, not the contents of every file.",
         .parameters = {"path"},
         .readsOnly = true,
         .mask = ToolMask::secrets,
         .staysLocal = true,
         .required = {{"path", ToolArgument::Check::nonBlank}},
         .refusal = "Say which path to look at.",
         .authority = ToolAuthority::fileRead,
         .rung = ToolRung::file},
        {.name = "search_docs",
         .description = "Look up one word in this application's scripting dictionary. topic is the object, property, or "
                        "command. Skip this when What is open already has a dictionary slice for the request.",
         .parameters = {"topic"},
         .readsOnly = true,
         .mask = ToolMask::secrets,
         .required = {{"topic", ToolArgument::Check::nonBlank}},
         .refusal = "Say which word to look up.",
         .hiddenWhenFast = true},
        {.name = "inspect_page",
         .description = "The controls on the open page: buttons, links, fields, and text. Read this before acting on a "
                        "website. If a control moved, read it again.",
         .readsOnly = true,
         .verifies = true,
         .mask = ToolMask::pageText,
         .hiddenWhenFast = true,
         .offeredForControls = true},
        {.name = "execute_script",
         .description = "Run one script you write for this attempt. summary is the line the user sees: present tense, the "
                        "specific change, a few words. A script that succeeds ends the task, so do not call done after "
                        "it. status error comes back to you so you can try a different script. The first change of a "
                        "kind asks the user once.",
         .parameters = {"summary", "code"},
         .mask = ToolMask::secrets,
         .required = {{"code", ToolArgument::Check::changeScript}},
         .authority = ToolAuthority::script,
         .rung = ToolRung::scripting},
        {.name = "press",
         .description = "Press one control by its visible name. Use this only when the application's own commands "
                        "cannot reach it. summary is the step. Do not click a position.",
         .parameters = {"label", "summary"},
         .mask = ToolMask::secrets,
         .required = {{"label", ToolArgument::Check::nonBlank}},
         .refusal = "Say which control to press.",
         .authority = ToolAuthority::control,
         .rung = ToolRung::accessibility,
         .offeredForControls = true},
        {.name = "type_text",
         .description = "Type into one named field. Use this only when the application's own commands cannot reach it. "
                        "label is the field. text is what to write. summary is the step.",
         .parameters = {"label", "text", "summary"},
         .mask = ToolMask::secrets,
         .required = {{"label", ToolArgument::Check::nonBlank}},
         .refusal = "Say which field to type in.",
         .authority = ToolAuthority::control,
         .rung = ToolRung::accessibility,
         .offeredForControls = true},
        {.name = "ask",
         .description = "Hand a step back only when the user has to do it, such as a login, a code, or a captcha. "
                        "question is one sentence telling them what to finish. They continue, and you resume. Do not "
                        "ask them which button to press.",
         .parameters = {"question"},
         .runner = ToolRunner::handoff,
         .offeredForControls = true},
        {.name = "done",
         .description = "Stop when the change is done, or when it cannot be done safely. summary is the change, in a few "
                        "words. A script that succeeds already ended the task, so do not call this after it. Never "
                        "explain scripting or an unsupported property.",
         .parameters = {"summary"},
         .offeredForControls = true},
    };
    // Handing out a reference keeps one copy of the rows, which is what lets `find` return a
    // pointer into them.
    return table;
}

// Of these rows only `observe` verifies. After a `click`, neither `scroll`, `wait` nor
// `screenshot` counts as seeing the result, although none of them is marked as changing the page.
// No row here sets a rung, so a run that used just `click` and `done` is recorded by
// WorkMemory::rung as "discover".
const std::vector<ToolSpec>& ToolSpec::browser() {
    // An argument that may be left out is listed in `parameters` but not in `required`, as with
    // `element` of `scroll` and `ms` of `wait`. The checks differ on purpose between `type` and
    // `select`: three spaces pass nonEmpty as text to type, but fail nonBlank as a menu choice.
    // `type` has one refusal for both its arguments, so it has to make sense whichever of them
    // failed.
    static const std::vector<ToolSpec> table = {
        {.name = "observe",
         .description = "Read the open page. Returns the title, address, and numbered controls. Read this before acting. "
                        "If a control is gone, read it again.",
         .runner = ToolRunner::page,
         .readsOnly = true,
         .verifies = true,
         .mask = ToolMask::pageText},
        {.name = "click",
         .description = "Press one numbered control. element is its number. summary is what this step does. Navigation "
                        "does not ask. A cancellation, purchase, transfer, send, delete, or setting change asks first.",
         .parameters = {"element", "summary"},
         .runner = ToolRunner::page,
         .changesPage = true,
         .mask = ToolMask::pageText,
         .required = {{"element", ToolArgument::Check::controlNumber}},
         .refusal = "Say which numbered control.",
         .authority = ToolAuthority::pageControl},
        {.name = "type",
         .description = "Type into one numbered field. element is its number. text is what to write. summary is the step.",
         .parameters = {"element", "text", "summary"},
         .runner = ToolRunner::page,
         .changesPage = true,
         .mask = ToolMask::pageText,
         .required = {{"element", ToolArgument::Check::controlNumber}, {"text", ToolArgument::Check::nonEmpty}},
         .refusal = "Say which field and what to type.",
         .authority = ToolAuthority::pageControl},
        {.name = "select",
         .description = "Choose one option in a numbered menu. element is its number. value is the choice. summary is the "
                        "step.",
         .parameters = {"element", "value", "summary"},
         .runner = ToolRunner::page,
         .changesPage = true,
         .mask = ToolMask::pageText,
         .required = {{"element", ToolArgument::Check::controlNumber}, {"value", ToolArgument::Check::nonBlank}},
         .refusal = "Say which menu and which choice.",
         .authority = ToolAuthority::pageControl},
        {.name = "scroll",
         .description = "Bring a numbered control into view, or move down the page when element is omitted.",
         .parameters = {"element"},
         .runner = ToolRunner::page,
         .mask = ToolMask::pageText},
        {.name = "navigate",
         .description = "Open a web address. url is the address.",
         .parameters = {"url"},
         .runner = ToolRunner::page,
         .changesPage = true,
         .mask = ToolMask::pageText,
         .required = {{"url", ToolArgument::Check::webAddress}},
         .refusal = "Only a web address can be opened."},
        {.name = "back",
         .description = "Go back to the previous page.",
         .runner = ToolRunner::page,
         .changesPage = true,
         .mask = ToolMask::pageText},
        {.name = "wait",
         .description = "Wait for the page to settle, then read it. ms is how long, at most a few seconds.",
         .parameters = {"ms"},
         .runner = ToolRunner::page,
         .mask = ToolMask::pageText},
        {.name = "screenshot",
         .description = "A picture of the page. Use this only when the text of the page is not enough to know what to do.",
         .runner = ToolRunner::page,
         .mask = ToolMask::pageText},
        {.name = "ask",
         .description = "Hand a step back only when the user has to finish it, such as a login, a code, or a captcha. "
                        "question is one sentence. They continue, and you resume.",
         .parameters = {"question"},
         .runner = ToolRunner::handoff,
         .offeredForControls = true},
        {.name = "done",
         .description = "The outcome is visible on the page. summary is one short line. Observe the page after the last "
                        "change before calling this.",
         .parameters = {"summary"},
         .offeredForControls = true},
    };
    return table;
}

// The table comes back whole. hiddenWhenFast and offeredForControls are not applied here, so a
// caller that offers fewer tools has to filter the rows itself.
const std::vector<ToolSpec>& ToolSpec::specs(HostKind kind) {
    // Both branches are references to the same type, so the choice copies no table and the result
    // outlives the call.
    return kind == HostKind::browser ? browser() : all();
}

// The host kind plays no part: `click` is found even when the front application is not a browser,
// and its runner then tells who would carry it out. For `ask` and `done` the application row wins
// because that table is searched first. Their descriptions differ between the tables, so take the
// wording meant for a browser from `specs`, not from here.
const ToolSpec* ToolSpec::find(std::string_view name) {
    // The loops go through pointers and references, so the address returned is that of the row in
    // the static table and stays good after the call. Iterating by value would return the address
    // of a copy that is already gone.
    for (const auto* table : {&all(), &browser()})
        for (const auto& spec : *table)
            if (spec.name == name) return &spec;
    // Names come from the model and may match no row, and case counts: "Click" ends here. Callers
    // must test for null before reading a field; WorkMemory::rung skips such names.
    return nullptr;
}

}  // namespace kestrune
