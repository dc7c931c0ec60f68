// The agent's web console: the event log as the window shows it, live, and
// the state the agent publishes, from one stream of server-sent events.
"use strict";

(() => {
  // As many lines as the window's list holds.
  const MostLines = 500;
  const Categories = ["!Err", "-OK-", "----", "<COM", ">COM", "<LOC", "<CCH", "<IP:", ">IP:", "<602", ">602",
    "Mail", "Name"];
  const LinkStates = {
    Idle: "v klidu",
    AwaitingReply: "čeká na odpověď",
    AwaitingClientReply: "čeká na odpověď pro klienta",
    ExchangeDown: "ústředna nedostupná, čeká se",
  };

  const byId = (id) => document.getElementById(id);
  const log = byId("log");
  const hidden = new Set();
  const incoming = [];
  let held = [];
  let paused = false;
  let flushPending = false;

  function set(id, text, className) {
    const element = byId(id);
    element.textContent = text;
    element.className = className || "";
  }

  function two(n) {
    return String(n).padStart(2, "0");
  }

  function timeText(iso) {
    if (!iso) return "–";
    const t = new Date(iso);
    return `${t.getDate()}. ${t.getMonth() + 1}. ${t.getFullYear()} ${t.getHours()}:${two(t.getMinutes())}:${two(t.getSeconds())}`;
  }

  function known(value) {
    return value === null || value === undefined ? "neznámo" : String(value);
  }

  // The log: new lines are appended in batches; the view follows the newest
  // line while it is scrolled to the end, as the window's list does while its
  // last line is selected.
  function lineElement(entry) {
    const div = document.createElement("div");
    div.textContent = entry.t;
    div.dataset.c = entry.c;
    if (entry.c === "!Err") div.className = "err";
    else if (entry.c === "-OK-") div.className = "okline";
    div.hidden = hidden.has(entry.c);
    return div;
  }

  function append(entries) {
    const follows = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
    const fragment = document.createDocumentFragment();
    for (const entry of entries.slice(-MostLines)) fragment.append(lineElement(entry));
    log.append(fragment);
    while (log.childElementCount > MostLines) log.firstElementChild.remove();
    if (follows) log.scrollTop = log.scrollHeight;
  }

  function showHeld() {
    byId("held").textContent = paused && held.length ? `čeká ${held.length} řádků` : "";
  }

  function flush() {
    flushPending = false;
    const entries = incoming.splice(0);
    if (paused) {
      held = held.concat(entries).slice(-MostLines);
      showHeld();
    } else {
      append(entries);
    }
  }

  function received(entry) {
    incoming.push(entry);
    if (!flushPending) {
      flushPending = true;
      setTimeout(flush, 30);
    }
  }

  function buildFilters() {
    const filters = byId("filters");
    for (const category of Categories) {
      const label = document.createElement("label");
      const box = document.createElement("input");
      box.type = "checkbox";
      box.checked = true;
      box.value = category;
      box.addEventListener("change", () => {
        if (box.checked) hidden.delete(category);
        else hidden.add(category);
        for (const line of log.children) line.hidden = hidden.has(line.dataset.c);
      });
      label.append(box, " " + category);
      filters.append(label);
    }
  }

  function togglePause() {
    paused = !paused;
    byId("pause").textContent = paused ? "Pokračovat" : "Pozastavit";
    if (!paused) {
      append(held);
      held = [];
    }
    showHeld();
  }

  // The state: figures, lines, accounting, mail.
  function lineText(s) {
    const kinds = { serial: "sériový port tohoto počítače", tcp: "terminálový server, TCP",
      rfc2217: "terminálový server, RFC 2217" };
    let text = kinds[s.lineKind] || s.lineKind;
    if (s.lineHost !== null) {
      const host = s.lineHost.includes(":") ? `[${s.lineHost}]` : s.lineHost;
      text += ` ${host}:${s.linePort}`;
    }
    return s.lineReconnects > 0 ? `${text}, znovu otevřena ${s.lineReconnects}×` : text;
  }

  function showLink(s) {
    set("line", lineText(s));
    set("serialPort", s.serialPortOpen ? "otevřen" : "zavřen nebo ztracen", s.serialPortOpen ? "ok" : "bad");
    const down = !s.exchangeUp;
    const never = !s.lastGoodReply;
    set("exchange", !down ? "odpovídá" : never ? "zatím neodpověděla" : "není dostupná", down ? "bad" : "ok");
    set("linkState", LinkStates[s.linkState] || s.linkState);
    set("lastGoodReply", timeText(s.lastGoodReply));
    set("outages", String(s.outages));
    set("timeouts", String(s.timeouts));
    set("queueLength", String(s.queueLength));
    byId("outage").hidden = !(down && (!never || !s.serialPortOpen));
    for (const key of ["clientsConnected", "answeredByAgent", "passedToExchange", "refusedRequests"])
      set(key, String(s[key]));
  }

  function showMail(s, mail) {
    const h = s.mailHealth;
    set("mailReady", s.mailReady ? "připraveno" : "nepřipraveno" + (mail.notReadyReason ? ": " + mail.notReadyReason : ""),
      s.mailReady ? "ok" : "bad");
    if (!h) {
      for (const id of ["spoolWaiting", "oldestWaitingSince", "deadLetters", "delivery", "lastDeliveryAt", "mailboxes"])
        set(id, "není k dispozici");
      return;
    }
    set("spoolWaiting", known(h.spoolWaiting), h.spoolWaiting > 0 ? "bad" : "");
    set("oldestWaitingSince", h.oldestWaitingSince ? timeText(h.oldestWaitingSince) : "nic nečeká");
    set("deadLetters", known(h.deadLetters), h.deadLetters > 0 ? "bad" : "");
    if (h.deliveryFailing)
      set("delivery", `selhává: ${h.lastDeliveryError} (${timeText(h.lastDeliveryErrorAt)})`, "bad");
    else
      set("delivery", "funguje", "ok");
    set("lastDeliveryAt", timeText(h.lastDeliveryAt));
    const reach = h.backendReachable === null ? "zatím nekontrolovány"
      : h.backendReachable ? "dostupné" : "nedostupné";
    const scan = h.lastScanAt ? `${reach}, kontrola ${timeText(h.lastScanAt)} (${known(h.lastScanMs)} ms)` : reach;
    set("mailboxes", h.scanError ? `${scan}: ${h.scanError}` : scan, h.backendReachable === false ? "bad" : "");
  }

  function counter(written, waiting) {
    return written === waiting ? String(written) : `${written} (${waiting})`;
  }

  function showLines(lines) {
    const body = byId("lines").tBodies[0];
    const rows = lines.map((line) => {
      const row = document.createElement("tr");
      const cells = [line.number, line.status === null ? "–" : String(line.status)];
      for (let i = 0; i < 4; ++i) cells.push(counter(line.mailbox[i], line.waiting[i]));
      for (const text of cells) row.insertCell().textContent = text;
      return row;
    });
    body.replaceChildren(...rows);
    byId("noLines").hidden = lines.length > 0;
  }

  function showAccounting(a, s) {
    set("accountingReading", a.reading ? "zapnuto" : "vypnuto");
    set("accountingFile", a.file);
    set("accountingLinesStored", String(s.accountingLinesStored) +
      (s.lastAccountingLine ? `, naposledy ${timeText(s.lastAccountingLine)}` : ""));
    set("lastStored", a.lastStored === null ? "–" : a.lastStored);
    if (a.storageFailing)
      set("storage", `${a.storageFailures}, ukládání selhává: ${a.lastStorageError}`, "bad");
    else
      set("storage", a.storageFailures ? `${a.storageFailures}, naposledy: ${a.lastStorageError}` : "žádné");
    const list = byId("accounting");
    const follows = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
    list.start = a.firstLineNumber + 1;
    list.replaceChildren(...a.lines.map((text) => {
      const item = document.createElement("li");
      item.textContent = text;
      return item;
    }));
    if (follows) list.scrollTop = list.scrollHeight;
  }

  function showState(state) {
    const s = state.status;
    byId("version").textContent = state.version;
    showLink(s);
    showMail(s, state.mail);
    showLines(state.lines);
    showAccounting(state.accounting, s);
  }

  function connect() {
    const events = new EventSource("events");
    events.onopen = () => set("feed", "Živě", "ok");
    events.onerror = () => set("feed", "Spojení s agentem přerušeno, obnovuje se…", "bad");
    events.onmessage = (event) => received(JSON.parse(event.data));
    events.addEventListener("state", (event) => showState(JSON.parse(event.data)));
    // The agent was started again: its log begins anew.
    events.addEventListener("reset", () => {
      incoming.length = 0;
      held = [];
      log.replaceChildren();
      showHeld();
    });
  }

  buildFilters();
  byId("pause").addEventListener("click", togglePause);
  connect();
})();
