// The web view's page: the published lists as the plug-in streams them, with find, filters and
// the changes a user asks for. Every text from the history goes into the page as text
// (textContent), never as markup.
"use strict";

const state = {
  calls: new Map(),   // id -> item, as the host announced them
  chats: new Map(),
  tab: "calls",
  selected: new Set(),
  readOnly: false,
};

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// --- what is shown of an item ---------------------------------------------------------------

// A party nobody matched has only a number: the call's number as dialled says it best.
function nameOf(item) {
  const names = item.parties.map((party) => party.name || party.jid).filter((text) => text);
  if (names.length) return names.join(", ");
  return numberOf(item) || "Unknown";
}

function detailOf(item) {
  const jids = item.parties.filter((party) => party.name && party.jid).map((party) => party.jid);
  return jids.join(", ");
}

function numberOf(item) {
  if (item.number) return item.number;
  for (const party of item.parties) {
    if (party.numbers && party.numbers.length) return party.numbers[0];
  }
  return "";
}

const kindSigns = { missed: "\u2199", received: "\u2199", placed: "\u2197", forwarded: "\u21aa", chat: "\u2709" };
const kindWords = { missed: "Missed call", received: "Received call", placed: "Placed call",
                    forwarded: "Forwarded call", chat: "Chat", unknown: "Call" };

function durationText(item) {
  if (item.kind === "missed" || item.kind === "chat" || !item.duration) return "\u2013";
  const seconds = item.duration % 60;
  const minutes = Math.floor(item.duration / 60) % 60;
  const hours = Math.floor(item.duration / 3600);
  const two = (n) => String(n).padStart(2, "0");
  return hours ? `${hours}:${two(minutes)}:${two(seconds)}` : `${minutes}:${two(seconds)}`;
}

const timeFormat = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });
const dayFormat = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric" });

function whenText(item) {
  const when = new Date(item.time * 1000);
  const today = new Date();
  today.setHours(0, 0, 0, 0);
  const day = new Date(when);
  day.setHours(0, 0, 0, 0);
  const daysAgo = Math.round((today - day) / 86400000);
  const time = timeFormat.format(when);
  if (daysAgo === 0) return `Today ${time}`;
  if (daysAgo === 1) return `Yesterday ${time}`;
  return `${dayFormat.format(when)} ${time}`;
}

function isUnreadMissed(item) {
  return item.kind === "missed" && !item.read && !item.deleted;
}

// --- find and filters -----------------------------------------------------------------------

function digits(text) {
  return (text || "").replace(/\D/g, "");
}

function matchesFind(item, query) {
  if (!query) return true;
  const lower = query.toLowerCase();
  const texts = [item.number];
  for (const party of item.parties) {
    texts.push(party.name, party.jid, ...(party.numbers || []));
  }
  if (texts.some((text) => text && text.toLowerCase().includes(lower))) return true;
  // A number written in another form: the same digits, with or without the country code.
  const wanted = digits(query);
  if (wanted.length < 3) return false;
  return [item.number, ...item.parties.flatMap((party) => party.numbers || [])].some((number) => {
    const have = digits(number);
    return have && (have.endsWith(wanted) || (have.length >= 7 && wanted.endsWith(have)));
  });
}

function sinceSeconds() {
  const value = $("filter-since").value;
  if (!value) return null;
  const [year, month, day] = value.split("-").map(Number);
  return new Date(year, month - 1, day).getTime() / 1000;
}

function shownItems() {
  const query = $("find").value.trim();
  const missed = $("filter-missed").checked;
  const unread = $("filter-unread").checked;
  const since = sinceSeconds();
  let items;
  if (state.tab === "deleted") {
    items = [...state.calls.values(), ...state.chats.values()].filter((item) => item.deleted);
  } else {
    items = [...state[state.tab].values()].filter((item) => !item.deleted);
  }
  return items
    .filter((item) => !missed || item.kind === "missed")
    .filter((item) => !unread || !item.read)
    .filter((item) => since === null || item.time >= since)
    .filter((item) => matchesFind(item, query))
    .sort((a, b) => b.time - a.time || b.id - a.id);
}

// --- drawing --------------------------------------------------------------------------------

function rowButton(label, change, id) {
  const button = element("button", "", label);
  button.type = "button";
  button.dataset.change = change;
  button.dataset.id = String(id);
  return button;
}

function rowOf(item) {
  const row = element("tr");
  row.dataset.id = String(item.id);
  row.classList.toggle("missed", item.kind === "missed");
  row.classList.toggle("unread", !item.read);
  row.classList.toggle("selected", state.selected.has(item.id));

  const check = element("td", "check");
  const box = element("input");
  box.type = "checkbox";
  box.checked = state.selected.has(item.id);
  box.dataset.select = String(item.id);
  box.setAttribute("aria-label", "Select");
  check.append(box);

  const kind = element("td", `kind kind-${item.kind}`, kindSigns[item.kind] || "\u260e");
  kind.title = kindWords[item.kind] || "Call";

  const name = element("td");
  const nameLine = element("div", "name", nameOf(item));
  if (item.media === "video") nameLine.append(element("span", "tag", "video"));
  if (!item.read) nameLine.append(element("span", "dot"));
  name.append(nameLine);
  const detail = detailOf(item);
  name.append(element("div", "detail", detail ? `${kindWords[item.kind] || "Call"} \u00b7 ${detail}` : kindWords[item.kind] || "Call"));

  const when = element("td", "when", whenText(item));
  when.title = item.when;

  const actions = element("td", "row-actions");
  if (!state.readOnly) {
    actions.append(item.read ? rowButton("Unread", "unread", item.id) : rowButton("Read", "read", item.id));
    actions.append(item.deleted ? rowButton("Restore", "undelete", item.id) : rowButton("Delete", "delete", item.id));
  }

  row.append(check, kind, name,
             element("td", "number", numberOf(item) || "\u2013"),
             element("td", "line", item.line ? String(item.line) : "\u2013"),
             element("td", "duration", durationText(item)),
             when, actions);
  return row;
}

function draw() {
  const items = shownItems();
  const shownIds = new Set(items.map((item) => item.id));
  for (const id of [...state.selected]) {
    if (!shownIds.has(id)) state.selected.delete(id);
  }
  $("rows").replaceChildren(...items.map(rowOf));
  $("list").dataset.tab = state.tab;
  $("empty").hidden = items.length > 0;

  const calls = [...state.calls.values()];
  const chats = [...state.chats.values()];
  const missed = calls.filter(isUnreadMissed).length;
  $("badge").textContent = String(missed);
  $("badge").classList.toggle("zero", missed === 0);
  document.title = missed ? `(${missed}) Call history` : "Call history";
  $("count-calls").textContent = String(calls.filter((item) => !item.deleted).length);
  $("count-chats").textContent = String(chats.filter((item) => !item.deleted).length);
  $("count-deleted").textContent = String([...calls, ...chats].filter((item) => item.deleted).length);
  for (const tab of document.querySelectorAll(".tab")) {
    tab.classList.toggle("active", tab.dataset.tab === state.tab);
  }

  const count = state.selected.size;
  $("selection").textContent = count ? `${count} selected` : "Select rows to act on them";
  for (const button of document.querySelectorAll(".actions button")) {
    button.disabled = state.readOnly || count === 0;
  }
  $("select-all").checked = count > 0 && count === items.length;
}

function say(text, isError) {
  $("message").textContent = text;
  $("message").classList.toggle("error", Boolean(isError));
}

// --- the host's lists and their changes -----------------------------------------------------

function fill(map, items) {
  map.clear();
  for (const item of items) map.set(item.id, item);
}

function showLists(lists) {
  fill(state.calls, lists.calls);
  fill(state.chats, lists.chats);
  state.readOnly = lists.mode === "read-only";
  $("user").textContent = lists.user || "";
  const file = lists.historyFile || "";
  $("file").textContent = file.split("/").pop();
  $("file").title = file;
  $("mode").hidden = !state.readOnly;
  draw();
}

// A changed event comes as the old item removed and the new one added, in one change.
function applyChange(map, change) {
  if (change.whole) map.clear();
  for (const item of change.removed) map.delete(item.id);
  for (const item of change.added) map.set(item.id, item);
  draw();
}

function listen() {
  const events = new EventSource("/api/events");
  events.addEventListener("open", () => {
    $("live").textContent = "live";
    $("live").className = "live on";
  });
  events.addEventListener("error", () => {
    // The browser opens the stream again by itself, and the first event brings the whole lists.
    $("live").textContent = "reconnecting";
    $("live").className = "live off";
  });
  events.addEventListener("lists", (event) => showLists(JSON.parse(event.data)));
  events.addEventListener("calls", (event) => applyChange(state.calls, JSON.parse(event.data)));
  events.addEventListener("chats", (event) => applyChange(state.chats, JSON.parse(event.data)));
}

// --- changes --------------------------------------------------------------------------------

async function ask(change, ids) {
  try {
    const response = await fetch(`/api/${change}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ ids }),
    });
    const answer = await response.json();
    if (!answer.ok) {
      say(answer.error, true);
      return;
    }
    say(`${doneWords[change]} ${ids.map((id) => `#${id}`).join(", ")}`);
  } catch (error) {
    say(`The view's host does not answer (${error.message})`, true);
  }
}

const doneWords = { read: "Marked read:", unread: "Marked unread:", delete: "Deleted:", undelete: "Restored:",
                    purge: "Purged:" };

let purgeArmed = null;

function actOnSelection(button) {
  const change = button.dataset.change;
  const ids = [...state.selected];
  if (!ids.length) return;
  if (change === "purge" && purgeArmed !== button) {
    // Purging cannot be undone: a second click within a few seconds confirms it.
    purgeArmed = button;
    button.textContent = `Purge ${ids.length}? Click again`;
    button.classList.add("confirm");
    setTimeout(() => disarm(button), 4000);
    return;
  }
  disarm(button);
  state.selected.clear();
  ask(change, ids);
  draw();
}

function disarm(button) {
  if (button.dataset.change !== "purge") return;
  purgeArmed = null;
  button.textContent = "Purge";
  button.classList.remove("confirm");
}

function start() {
  for (const tab of document.querySelectorAll(".tab")) {
    tab.addEventListener("click", () => {
      state.tab = tab.dataset.tab;
      state.selected.clear();
      draw();
    });
  }
  for (const id of ["find", "filter-missed", "filter-unread", "filter-since"]) {
    $(id).addEventListener("input", draw);
  }
  for (const button of document.querySelectorAll(".actions button")) {
    button.addEventListener("click", () => actOnSelection(button));
  }
  $("select-all").addEventListener("change", (event) => {
    state.selected.clear();
    if (event.target.checked) {
      for (const item of shownItems()) state.selected.add(item.id);
    }
    draw();
  });
  $("rows").addEventListener("click", (event) => {
    const target = event.target;
    if (target.dataset.change) {
      ask(target.dataset.change, [Number(target.dataset.id)]);
      return;
    }
    if (target.dataset.select) {
      const id = Number(target.dataset.select);
      if (target.checked) state.selected.add(id); else state.selected.delete(id);
      draw();
    }
  });
  listen();
}

start();
