/*
 * Holds the two fixed tool tables offered to the model and picks one by host kind. The application
 * table works mainly through scripts and named controls, the browser table through numbered
 * controls read from the page. Each entry lists the name, the instruction text and the argument
 * names, in the order of ToolSpec's fields. The tables share the names ask and done but give them
 * different texts, so a tool has to be looked up in the table its host uses.
 */
#include "core/planning/tool_specs.h"

namespace kestrune {

// Some rules here span two entries and have to change together: execute_script says that a script
// that succeeds ends the task, and done says not to be called after one. In the same way press and
// type_text each present themselves as a fallback for what the application's own commands cannot
// reach.
const std::vector<ToolSpec>& ToolSpec::all() {
    // Built on the first call; if threads race for it, one builds the table and the others wait.
    // Neighbouring string literals join with nothing between them, so each piece but the last ends
    // in its own space: "or " and "its error." become "or its error."
    static const std::vector<ToolSpec> table = {
        {"inspect_app", "The open application, its window, and the files already in front of the user.", {}},
        {"inspect_selection",
         "Properties of the current selection in the open application. Returns the application's own properties, or "
         "its error.",
         {}},
        {"inspect_document",
         "Structure of the open document: its name and counts such as pages or spreads. Does not return the "
         "document's contents.",
         {}},
        {"inspect",
         "Read one object. code is a script that only returns information. Use this when you need a property the "
         "other inspect tools did not show.",
         {"code"}},
        {"read_file", "Read one file. path is the file. Text comes back as text. An image comes back as its pixel size.",
         {"path"}},
        {"list_folder", "List one folder. path is the folder. Returns names and sizes, not the contents of every file.",
         {"path"}},
        {"search_docs",
         "Look up one word in this application's scripting dictionary. topic is the object, property, or command. "
         "Skip this when What is open already has a dictionary slice for the request.",
         {"topic"}},
        {"inspect_page",
         "The controls on the open page: buttons, links, fields, and text. Read this before acting on a website. If "
         "a control moved, read it again.",
         {}},
        {"execute_script",
         "Run one script you write for this attempt. summary is the line the user sees: present tense, the specific "
         "change, a few words. A script that succeeds ends the task, so do not call done after it. status error "
         "comes back to you so you can try a different script. The first change of a kind asks the user once.",
         {"summary", "code"}},
        {"press",
         "Press one control by its visible name. Use this only when the application's own commands cannot reach it. "
         "summary is the step. Do not click a position.",
         {"label", "summary"}},
        {"type_text",
         "Type into one named field. Use this only when the application's own commands cannot reach it. label is "
         "the field. text is what to write. summary is the step.",
         {"label", "text", "summary"}},
        {"ask",
         "Hand a step back only when the user has to do it, such as a login, a code, or a captcha. question is one "
         "sentence telling them what to finish. They continue, and you resume. Do not ask them which button to "
         "press.",
         {"question"}},
        {"done",
         "Stop when the change is done, or when it cannot be done safely. summary is the change, in a few words. A "
         "script that succeeds already ended the task, so do not call this after it. Never explain scripting or an "
         "unsupported property.",
         {"summary"}},
    };
    return table;
}

// Arguments are plain text, so element and ms are digits in a string. ToolSpec has no mark for an
// optional argument, so within this table only the description of scroll tells that element may be
// left out.
const std::vector<ToolSpec>& ToolSpec::browser() {
    static const std::vector<ToolSpec> table = {
        {"observe",
         "Read the open page. Returns the title, address, and numbered controls. Read this before acting. If a "
         "control is gone, read it again.",
         {}},
        {"click",
         "Press one numbered control. element is its number. summary is what this step does. Navigation does not "
         "ask. A cancellation, purchase, transfer, send, delete, or setting change asks first.",
         {"element", "summary"}},
        {"type",
         "Type into one numbered field. element is its number. text is what to write. summary is the step.",
         {"element", "text", "summary"}},
        {"select",
         "Choose one option in a numbered menu. element is its number. value is the choice. summary is the step.",
         {"element", "value", "summary"}},
        {"scroll", "Bring a numbered control into view, or move down the page when element is omitted.", {"element"}},
        {"navigate", "Open a web address. url is the address.", {"url"}},
        {"back", "Go back to the previous page.", {}},
        {"wait", "Wait for the page to settle, then read it. ms is how long, at most a few seconds.", {"ms"}},
        {"screenshot", "A picture of the page. Use this only when the text of the page is not enough to know what to do.",
         {}},
        {"ask",
         "Hand a step back only when the user has to finish it, such as a login, a code, or a captcha. question is "
         "one sentence. They continue, and you resume.",
         {"question"}},
        {"done",
         "The outcome is visible on the page. summary is one short line. Observe the page after the last change "
         "before calling this.",
         {"summary"}},
    };
    return table;
}

// The test names the browser alone, so a HostKind added later gets the application tools without a
// change here. The result refers to a static table, so callers may keep the reference without
// copying.
const std::vector<ToolSpec>& ToolSpec::specs(HostKind kind) {
    return kind == HostKind::browser ? browser() : all();
}

}  // namespace kestrune
