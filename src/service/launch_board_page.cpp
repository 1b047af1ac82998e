/*
 * Holds the administrator's launch page as one string of HTML, CSS and script, with no separate
 * script or style file to load. When the page opens, load() asks board() for the waitlist, the
 * installs and the current update, then fills the list, the counts and the form. A 401 answer
 * uncovers the key field; submitting it stores the key in adminKey and loads again, and call()
 * sends that key as X-Admin with each request. Copy fetches the board anew instead of using the
 * drawn list, and Publish posts the form as JSON. Reloading the page forgets the key.
 */
#include "service/launch_board_page.h"

namespace kestrune {

// The script fixes the route paths, the X-Admin header and JSON names such as joinedAt,
// buildNumber and minimumBuild, so a rename in the routes must be made here too. call() turns a
// body that is not JSON into null data, and its callers turn a failed fetch into status 0, so both
// end in the page's ordinary failure notes. When publishing, whole() sends a blank number field as
// 0: clearing the oldest build posts minimumBuild 0. The first load sends an empty key, and its
// 401 is what brings up the key field.
std::string_view LaunchBoardPage::html() {
    // Data from the board routes is only ever placed with textContent and form values: the
    // waitlist holds whatever strangers typed, so nothing from it may be parsed as markup.
    static constexpr std::string_view page = R"page(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kestrune launch</title>
<style>
  * { box-sizing: border-box; }
  body { margin: 0; background: #fff; color: #161616; font: 15px/1.5 -apple-system, BlinkMacSystemFont, "Segoe UI", Helvetica, Arial, sans-serif; }
  header { position: sticky; top: 0; z-index: 1; height: 52px; display: flex; align-items: center; justify-content: space-between; padding: 0 20px; background: rgba(255,255,255,.92); border-bottom: 1px solid #e6e6e6; backdrop-filter: blur(8px); }
  header strong { font-size: 17px; letter-spacing: -.01em; }
  header a { color: #161616; text-decoration: none; }
  main { width: calc(100% - 40px); max-width: 880px; margin: 40px auto 80px; }
  h1 { font-size: 34px; letter-spacing: -.02em; margin: 0 0 8px; }
  h2 { font-size: 19px; margin: 0 0 4px; }
  .lead { color: #555; margin: 0 0 28px; max-width: 640px; }
  .counts { display: flex; gap: 16px; margin-bottom: 28px; }
  .count { flex: 1; border: 1px solid #e6e6e6; border-radius: 12px; padding: 16px 18px; }
  .count b { display: block; font-size: 30px; line-height: 1.1; }
  .count span { color: #666; }
  .grid { display: grid; grid-template-columns: 1fr 1fr; gap: 20px; }
  @media (max-width: 760px) { .grid { grid-template-columns: 1fr; } }
  section { border: 1px solid #e6e6e6; border-radius: 12px; padding: 20px; }
  .hint { color: #666; font-size: 14px; margin: 0 0 14px; }
  .note { min-height: 1.5em; font-size: 14px; color: #444; margin: 10px 0; }
  ul { list-style: none; margin: 0; padding: 0; }
  li { display: flex; justify-content: space-between; gap: 12px; padding: 8px 0; border-top: 1px solid #f0f0f0; overflow-wrap: anywhere; }
  li time { color: #777; white-space: nowrap; }
  label { display: block; font-size: 13px; font-weight: 600; margin: 12px 0 4px; }
  label.check { display: flex; align-items: center; gap: 8px; font-weight: 400; font-size: 14px; }
  input, textarea { width: 100%; font: inherit; padding: 8px 10px; border: 1px solid #ccc; border-radius: 8px; }
  input[type=checkbox] { width: auto; }
  textarea { min-height: 80px; resize: vertical; }
  button { font: inherit; font-weight: 600; padding: 8px 16px; border: 0; border-radius: 8px; background: #161616; color: #fff; cursor: pointer; }
  button.quiet { background: #f0f0f0; color: #161616; }
  #keyForm { display: none; gap: 8px; align-items: center; margin-bottom: 24px; padding: 16px; border: 1px solid #e6e6e6; border-radius: 12px; }
  #keyForm.shown { display: flex; }
  #keyForm input { flex: 1; }
</style>
</head>
<body>
<header><strong>Kestrune</strong><a href="/">Site</a></header>
<main>
  <h1>Launch</h1>
  <p class="lead">Invite from the waitlist. When a build is ready, publish it here and every Mac that already has Kestrune will see Apple’s Update Now alert.</p>
  <form id="keyForm" autocomplete="off">
    <input id="key" type="password" placeholder="Administrator key" aria-label="Administrator key" autocomplete="off">
    <button type="submit">Unlock</button>
  </form>
  <div class="counts">
    <div class="count"><b id="waitCount">0</b><span>on the list</span></div>
    <div class="count"><b id="installCount">0</b><span>Macs that checked in</span></div>
  </div>
  <div class="grid">
    <section>
      <h2>Waitlist</h2>
      <p class="hint">People who asked to be written when the beta opens. Keep this list small on purpose.</p>
      <button id="copy" class="quiet" type="button">Copy emails</button>
      <p id="listNote" class="note"></p>
      <ul id="list"></ul>
    </section>
    <section>
      <h2>Update</h2>
      <p class="hint">Recommended shows Update Now and Later, then waits a day. Required shows only Update Now.</p>
      <form id="update">
        <label for="version">Version</label>
        <input id="version" name="version" type="text" required placeholder="0.2.0">
        <label for="buildNumber">Build</label>
        <input id="buildNumber" name="buildNumber" type="number" min="1" step="1" required>
        <label for="channel">Channel</label>
        <input id="channel" name="channel" type="text" required value="beta">
        <label for="url">Download URL</label>
        <input id="url" name="url" type="url" required placeholder="https://">
        <label for="notes">What changed</label>
        <textarea id="notes" name="notes" placeholder="A short note the Mac will show."></textarea>
        <label for="minimumBuild">Oldest build that may stay</label>
        <input id="minimumBuild" name="minimumBuild" type="number" min="0" step="1" value="0">
        <label class="check"><input id="required" name="required" type="checkbox"> This update is required</label>
        <p id="updateNote" class="note"></p>
        <button type="submit">Publish</button>
      </form>
    </section>
  </div>
</main>
<script>
"use strict";
(function () {
  // The key lives in this variable only: never in storage, cookies or the address.
  let adminKey = "";
  const $ = (id) => document.getElementById(id);

  function showKeyField() {
    $("keyForm").classList.add("shown");
    $("key").focus();
  }

  async function call(method, path, body) {
    const options = { method: method, headers: { "X-Admin": adminKey } };
    if (body !== undefined) {
      options.headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
    const response = await fetch(path, options);
    let data = null;
    try { data = await response.json(); } catch (error) { data = null; }
    return { ok: response.ok, status: response.status, data: data };
  }

  function shortDate(text) {
    if (typeof text !== "string") return "";
    const date = new Date(text);
    if (isNaN(date.getTime())) return text;
    return date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  }

  function drawList(entries) {
    const list = $("list");
    list.replaceChildren();
    if (entries.length === 0) {
      const item = document.createElement("li");
      item.textContent = "No one yet.";
      list.appendChild(item);
      return;
    }
    for (const entry of entries) {
      const item = document.createElement("li");
      const email = document.createElement("span");
      email.textContent = entry && typeof entry.email === "string" ? entry.email : "";
      const time = document.createElement("time");
      time.textContent = shortDate(entry ? entry.joinedAt : undefined);
      item.append(email, time);
      list.appendChild(item);
    }
  }

  function fillForm(policy) {
    const text = (value, fallback) => (typeof value === "string" ? value : fallback);
    const number = (value, fallback) => (typeof value === "number" ? String(value) : fallback);
    $("version").value = text(policy.version, "");
    $("buildNumber").value = number(policy.buildNumber, "");
    $("channel").value = text(policy.channel, "beta") || "beta";
    $("url").value = text(policy.url, "");
    $("notes").value = text(policy.notes, "");
    $("minimumBuild").value = number(policy.minimumBuild, "0");
    $("required").checked = policy.required === true;
  }

  // One board request; answers the board, or null after saying why on the page.
  async function board() {
    let answer;
    try { answer = await call("GET", "/api/admin/board"); } catch (error) { answer = { ok: false, status: 0, data: null }; }
    if (answer.status === 401) showKeyField();
    if (!answer.ok || !answer.data || typeof answer.data !== "object") {
      $("listNote").textContent = "Couldn't load the launch board.";
      return null;
    }
    $("keyForm").classList.remove("shown");
    return answer.data;
  }

  async function load() {
    const data = await board();
    if (!data) return;
    const waitlist = Array.isArray(data.waitlist) ? data.waitlist : [];
    const installs = Array.isArray(data.installs) ? data.installs : [];
    $("listNote").textContent = "";
    $("waitCount").textContent = String(waitlist.length);
    $("installCount").textContent = String(installs.length);
    drawList(waitlist);
    if (data.update && typeof data.update === "object") fillForm(data.update);
  }

  $("keyForm").addEventListener("submit", (event) => {
    event.preventDefault();
    adminKey = $("key").value;
    $("key").value = "";
    load();
  });

  $("copy").addEventListener("click", async () => {
    const data = await board();
    if (!data) return;
    const emails = (Array.isArray(data.waitlist) ? data.waitlist : [])
      .map((entry) => (entry && typeof entry.email === "string" ? entry.email : ""))
      .filter((email) => email !== "");
    if (emails.length === 0) {
      $("listNote").textContent = "The list is empty.";
      return;
    }
    try {
      await navigator.clipboard.writeText(emails.join("\n"));
      $("listNote").textContent = "Copied.";
    } catch (error) {
      $("listNote").textContent = "Couldn't copy.";
    }
  });

  $("update").addEventListener("submit", async (event) => {
    event.preventDefault();
    const whole = (id) => {
      const value = $(id).value.trim();
      return value === "" ? 0 : Math.trunc(Number(value));
    };
    const body = {
      version: $("version").value.trim(),
      buildNumber: whole("buildNumber"),
      channel: $("channel").value.trim(),
      url: $("url").value.trim(),
      notes: $("notes").value.trim(),
      required: $("required").checked,
      minimumBuild: whole("minimumBuild")
    };
    const note = $("updateNote");
    let answer;
    try { answer = await call("POST", "/api/admin/update", body); } catch (error) { answer = { ok: false, status: 0, data: null }; }
    if (answer.ok) {
      note.textContent = "Published. Installed Macs will see it on the next launch, or from Check for Updates.";
      return;
    }
    const error = answer.data && typeof answer.data.error === "string" ? answer.data.error : "";
    note.textContent = error || "Couldn't publish.";
    if (answer.status === 401) showKeyField();
  });

  load();
})();
</script>
</body>
</html>
)page";
    // The view points into a static constexpr literal, so it stays valid for the life of the
    // program and every call answers the same bytes without a copy. The raw string keeps
    // backslashes as typed: the "\n" in the script's join reaches the browser as two characters
    // and becomes a line break only when the script runs. Page text must not contain a closing
    // parenthesis directly followed by the word page and a double quote, since that sequence ends
    // the literal.
    return page;
}

}  // namespace kestrune
