/*
 * Builds the one HTML page by joining two constant texts and filling in the language and the
 * address of the event stream. The rest happens in the browser: an EventSource delivers state
 * objects to take, which updates the chart history and calls render for the cards, facts, faults
 * and status. A timer calls render again as stale once no event has come for over three seconds.
 * The script's functions share a few globals, among them the last state, the history and the
 * columns the cards were built for.
 */
#include "web/page.h"

namespace web {

namespace {

// Styles and skeleton of the page. The script finds the elements by their ids and uses them
// without a null check, so an id renamed here must be renamed in kScript too. The classes cleared
// and came_back are the outcome words LiveState::View sends, which the script sets as class names
// and also looks up among its words; all these places have to agree. The language mark stands
// twice, in the html tag and in CONFIG, the events mark once. The text breaks off inside an open
// script element.
constexpr char kHead[] = R"HTML(<!DOCTYPE html>
<html lang="@LANG@">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>TOLV</title>
<style>
* { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { margin: 0; font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif;
  background: #101418; color: #e8e8e8; }
header { display: flex; flex-wrap: wrap; gap: 4px 18px; align-items: baseline;
  padding: 8px 12px; background: #1b2229; }
h1 { font-size: 18px; margin: 0; }
h2 { font-size: 15px; margin: 14px 12px 6px; }
#status { font-size: 14px; }
#status.gone { color: #ff7a6b; font-weight: bold; }
#status.ended { color: #ffcc55; font-weight: bold; }
.facts { display: flex; flex-wrap: wrap; gap: 4px 18px; padding: 6px 12px; font-size: 14px; }
.facts b { font-weight: normal; color: #9aa7b3; margin-right: 6px; }
.grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(170px, 1fr));
  gap: 8px; padding: 4px 8px; }
.card { background: #182028; border: 1px solid #2c3742; border-radius: 6px;
  padding: 6px 8px 4px; min-width: 0; }
.label { font-size: 13px; color: #9aa7b3; overflow-wrap: anywhere; min-height: 2.4em; }
.label i { font-style: normal; color: #6f7d8a; }
.reading { white-space: nowrap; overflow: hidden; }
.value { font-size: 26px; font-variant-numeric: tabular-nums; }
.unit { font-size: 13px; color: #9aa7b3; margin-left: 4px; }
canvas { display: block; width: 100%; height: 34px; }
table { border-collapse: collapse; margin: 0 12px 12px; width: calc(100% - 24px); font-size: 14px; }
th, td { text-align: left; padding: 3px 6px; border-bottom: 1px solid #2c3742;
  overflow-wrap: anywhere; }
td.n, th.n { text-align: right; width: 4.5em; }
.came_back { color: #ff9a6b; }
.cleared { color: #8fd694; }
p.note { margin: 0 12px 12px; font-size: 14px; color: #9aa7b3; }
</style>
</head>
<body>
<header><h1>TOLV</h1><span id="ecu"></span><span id="status"></span></header>
<div class="facts">
<span><b id="page-label"></b><span id="page"></span></span>
<span><b id="hours-label"></b><span id="hours"></span></span>
<span><b id="line-label"></b><span id="line"></span></span>
</div>
<div class="grid" id="values"></div>
<h2 id="faults-label"></h2>
<table><thead><tr id="faults-head"></tr></thead><tbody id="faults"></tbody></table>
<p class="note" id="faults-note"></p>
<script>
"use strict";
const CONFIG = {lang: "@LANG@", events: "@EVENTS@"};
)HTML";

// A message with history replaces the page's own; a later fresh one adds a point if its time is
// past the last, and a time that went back empties the history first. CHART_SECONDS has to equal
// kChartSeconds. In draw, equal lowest and highest values are spread by 1 each way to avoid
// dividing by zero: a steady 20 is scaled from 19 to 21 and runs through the middle. A gap over
// 1.5 seconds starts a new stroke instead of a joining line. Cards are rebuilt only when the
// columns change. Texts go in through textContent, so names from the stream are not parsed as
// markup.
constexpr char kScript[] = R"JS(
const WORDS = {
  ru: {
    live: "на связи", gone: "Поток тестера недоступен, ждём его", ended: "Тестер завершил работу, код ",
    stale: "Нет новых данных от tolv-web", page: "Страница:", hours: "Раб.вр.:", hoursUnit: "час.",
    line: "Линия:", rate: " ответов/с", failed: " отклонено", losses: " потерь адаптера",
    noAnswer: "нет ответа", faults: "Ошибки (последнее чтение)",
    head: ["Код", "Бит", "Имя", "Итог"], none: "Ошибки отсутствуют",
    notRead: "Память ошибок ещё не читалась", cleared: "осталась стёртой", came_back: "вернулась",
    pages: {connecting: "соединение с блоком", live: "текущие параметры", faults: "тест ошибок",
            watch: "наблюдение ошибки", rack: "позиция рейки"}
  },
  en: {
    live: "live", gone: "The tester's stream is gone; waiting for it", ended: "The tester has ended, status ",
    stale: "No news from tolv-web", page: "Page:", hours: "Operating time:", hoursUnit: "h",
    line: "Line:", rate: " answers/s", failed: " refused", losses: " adapter losses",
    noAnswer: "no answer", faults: "Faults (last reading)",
    head: ["Code", "Bit", "Name", "Outcome"], none: "No faults stored",
    notRead: "The fault memory has not been read yet", cleared: "stayed cleared", came_back: "came back",
    pages: {connecting: "connecting to the ECU", live: "live data", faults: "fault test",
            watch: "watching a fault", rack: "rack position"}
  }
};
const ENGLISH = {
  Time: ["Time", "s"], rpm: ["Engine speed", "1/min"], cmd: ["Pedal position", "1-5"],
  beta: ["Injected quantity", "mm³"], map: ["Boost pressure", "mbar"],
  ect: ["Coolant temperature", "°C"], act: ["Air temperature", "°C"],
  vpwr: ["Supply voltage", "V"], fuel: ["Fuel consumption", "l/h"],
  rpos: ["Rack position, actual", "mm"], rcom: ["Rack position, demanded", "mm"],
  betacom: ["Injected quantity, demanded", "mm³"], betacal: ["Injected quantity, computed", "mm³"],
  betamax: ["Injected quantity, maximum", "mm³"]
};
const W = WORDS[CONFIG.lang];
const CHART_SECONDS = 60;
const $ = id => document.getElementById(id);
let shownColumns = "";
let history = [];
let lastEvent = Date.now();
let state = null;

function text(id, t) { const e = $(id); if (e.textContent !== t) e.textContent = t; }
function fixed(v, d) { return v === null || v === undefined ? "—" : v.toFixed(d); }

function labelOf(c) {
  if (CONFIG.lang === "en" && ENGLISH[c.name]) return ENGLISH[c.name];
  return [c.label, c.unit];
}

function build(columns) {
  const grid = $("values");
  grid.textContent = "";
  columns.forEach(c => {
    const [label, unit] = labelOf(c);
    const card = document.createElement("div");
    card.className = "card";
    const l = document.createElement("div");
    l.className = "label";
    l.textContent = label + " ";
    if (c.name !== label) {
      const name = document.createElement("i");
      name.textContent = c.name;
      l.appendChild(name);
    }
    const r = document.createElement("div");
    r.className = "reading";
    const v = document.createElement("span");
    v.className = "value";
    v.id = "v-" + c.name;
    v.textContent = "—";
    const u = document.createElement("span");
    u.className = "unit";
    u.textContent = unit;
    r.append(v, u);
    const chart = document.createElement("canvas");
    chart.id = "c-" + c.name;
    card.append(l, r, chart);
    grid.appendChild(card);
  });
}

function draw(s, i) {
  const canvas = $("c-" + s.columns[i].name);
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, w, h);
  if (history.length === 0) return;
  const end = history[history.length - 1].t;
  const points = history.filter(p => p.t >= end - CHART_SECONDS && p.v[i] !== null);
  if (points.length === 0) return;
  let low = Math.min(...points.map(p => p.v[i]));
  let high = Math.max(...points.map(p => p.v[i]));
  if (high - low < 1e-9) { low -= 1; high += 1; }
  g.strokeStyle = "#5fb3ff";
  g.lineWidth = ratio * 1.5;
  g.beginPath();
  let last = null;
  points.forEach(p => {
    const x = (p.t - (end - CHART_SECONDS)) / CHART_SECONDS * w;
    const y = h - 2 * ratio - (p.v[i] - low) / (high - low) * (h - 4 * ratio);
    if (last === null || p.t - last > 1.5) g.moveTo(x, y); else g.lineTo(x, y);
    last = p.t;
  });
  g.stroke();
}

// The line's health: the answers a second on the live page, the share of
// answers refused and the adapter's losses as the tester counts them.
function lineText(s, live) {
  if (!s.connected) return "—";
  if (s.page === "live" && !live) return W.noAnswer;
  const parts = [];
  if (live) parts.push(s.line.rate.toFixed(1) + W.rate);
  parts.push((100 * s.line.failed_share).toFixed(1) + "%" + W.failed);
  parts.push(s.line.device_losses + W.losses);
  return parts.join(", ");
}

function showFaults(s) {
  const body = $("faults");
  body.textContent = "";
  s.faults.forEach(f => {
    const row = document.createElement("tr");
    const outcome = f.outcome ? W[f.outcome] : "";
    [[f.code, "n"], [f.bit, "n"], [f.name, ""], [outcome, f.outcome || ""]].forEach(([t, cls]) => {
      const cell = document.createElement("td");
      cell.textContent = String(t);
      if (cls) cell.className = cls;
      row.appendChild(cell);
    });
    body.appendChild(row);
  });
  text("faults-note", !s.faults_read ? W.notRead : s.faults.length === 0 ? W.none : "");
}

function showStatus(s, stale) {
  const status = $("status");
  let t = W.live, cls = "";
  if (s.ended) { t = W.ended + s.status; cls = "ended"; }
  else if (!s.connected) { t = W.gone + (s.problem ? " (" + s.problem + ")" : ""); cls = "gone"; }
  else if (stale) { t = W.stale; cls = "gone"; }
  text("status", t);
  status.className = cls;
  text("ecu", s.ecu_full ? s.ecu + " (" + s.ecu_full + ")" : s.ecu);
}

function render(s, stale) {
  const key = JSON.stringify(s.columns);
  if (key !== shownColumns) { shownColumns = key; build(s.columns); }
  const live = s.fresh && !stale;
  s.columns.forEach((c, i) => {
    text("v-" + c.name, live ? fixed(s.values[i], c.decimals) : "—");
    draw(s, i);
  });
  text("page", s.connected && W.pages[s.page] ? W.pages[s.page] : "—");
  text("hours", live && s.operating_time_h !== null ?
      fixed(s.operating_time_h, s.hours.decimals || 1) + " " + W.hoursUnit : "—");
  text("line", lineText(s, live));
  showFaults(s);
  showStatus(s, stale);
}

function take(s) {
  lastEvent = Date.now();
  if (s.history) {
    history = s.history;
  } else if (s.fresh) {
    if (history.length > 0 && s.elapsed_s < history[history.length - 1].t) history = [];
    if (history.length === 0 || s.elapsed_s > history[history.length - 1].t) {
      history.push({t: s.elapsed_s, v: s.values});
    }
  }
  const end = history.length ? history[history.length - 1].t : 0;
  while (history.length && history[0].t < end - CHART_SECONDS) history.shift();
  state = s;
  render(s, false);
}

text("page-label", W.page);
text("hours-label", W.hours);
text("line-label", W.line);
text("faults-label", W.faults);
W.head.forEach((h, i) => {
  const th = document.createElement("th");
  th.textContent = h;
  if (i < 2) th.className = "n";
  $("faults-head").appendChild(th);
});
text("status", W.gone);
const events = new EventSource(CONFIG.events);
events.onmessage = e => take(JSON.parse(e.data));
setInterval(() => { if (state && Date.now() - lastEvent > 3000) render(state, true); }, 500);
window.addEventListener("resize", () => { if (state) render(state, Date.now() - lastEvent > 3000); });
</script>
</body>
</html>
)JS";

// Replaces every occurrence in place, from left to right. The text looked for must not be empty:
// find would match it at each position and the loop would not end.
void ReplaceAll(std::string* s, const std::string& what, const std::string& with) {
  // The search goes on behind the text just put in, so a replacement that contains the mark is not
  // replaced again, which could go on without end. The first language mark is found at 28; with
  // two letters in its place the next search starts at 30.
  for (size_t at = s->find(what); at != std::string::npos; at = s->find(what, at + with.size())) {
    s->replace(at, what.size(), with);
  }
}

}  // namespace

// Makes a new string on each call and reads no session state, so the same language and address
// give the same page. All live data reaches the browser later, through the event stream.
std::string PageHtml(Language language, const std::string& events) {
  // The order matters: kHead ends right after the line that defines CONFIG, and kScript reads
  // CONFIG, then closes the script, the body and the document. Both parts thus form one script
  // element, and the "use strict" at its start holds for the functions in kScript as well.
  std::string page = std::string(kHead) + kScript;
  // The two letters serve as the html lang attribute and as the key into WORDS in the script, so a
  // new language needs an entry there too. Any value other than kEnglish gives the Russian page.
  ReplaceAll(&page, "@LANG@", language == Language::kEnglish ? "en" : "ru");
  // The address lands unchanged inside a double-quoted JavaScript string, so callers must pass one
  // without quotes, backslashes or line breaks. It is filled in after the language, so a language
  // mark within it would stay as it is.
  ReplaceAll(&page, "@EVENTS@", events);
  return page;
}

}  // namespace web
