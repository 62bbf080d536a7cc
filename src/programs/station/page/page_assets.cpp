/*
 * Holds the style sheet and script of the station's pages as text and builds the HTML of the live
 * page and of a unit's log page. Head and TopBar write the parts that both pages share. The live
 * page is sent as an empty frame: its script takes the token and the instance from meta elements,
 * opens the event stream and draws tiles and unit rows from the messages. The log page is complete
 * when it is sent and runs no script. Element ids, class names and meta names tie the three
 * languages together, so a change in one has to be followed in the others.
 */
#include "programs/station/page/page_assets.h"

#include <cstdio>

#include "history/upgrade_history.h"
#include "programs/station/page/page_api.h"

namespace {

// One sheet for the live, log and history pages. The values of --ok and --fail are repeated as
// constants in history_charts.cpp, where the SVG fills are written directly, so change them
// together. The classes ok, failed and none come from the script's verdictClass, and busy from its
// busyStates: while a unit is in work, the verdict of the one before is dimmed. The minimum
// heights of state and verdict keep a tile from jumping when its text changes, and min-width: 0
// lets a tile become narrower than a long name, which is then cut with an ellipsis.
const char* const kStyle = R"CSS(
:root { --ok: #0b7a2a; --fail: #c0161d; --ink: #111; --muted: #555; --line: #ccc; --tile: #f4f4f4; }
* { box-sizing: border-box; }
html { font-family: "DejaVu Sans", Arial, Helvetica, sans-serif; font-size: 16px; color: var(--ink); background: #fff; }
body { margin: 0; }
header.top { display: flex; align-items: center; gap: 1rem; padding: .4rem 1rem; background: #222; color: #fff; }
header.top h1 { font-size: 1.4rem; margin: 0; flex: 1; }
header.top a { color: #fff; font-size: 1.1rem; margin-left: 1rem; }
.live { font-size: 1rem; padding: .15rem .6rem; border-radius: .3rem; background: var(--ok); }
.live.off { background: #a60; }
main { padding: .6rem 1rem 2rem; }
.tiles { display: grid; grid-template-columns: repeat(auto-fill, minmax(300px, 1fr)); gap: .6rem; }
.tile { background: var(--tile); border: 2px solid var(--line); border-radius: .5rem; padding: .5rem .7rem;
        display: flex; flex-direction: column; gap: .3rem; min-width: 0; }
.tile h2 { font-size: 1.5rem; margin: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.tile h2 .num { display: inline-block; min-width: 1.6rem; color: #fff; background: #333; border-radius: .3rem;
                text-align: center; margin-right: .4rem; }
.meta { color: var(--muted); font-size: .9rem; overflow-wrap: anywhere; }
.state { font-size: 1.25rem; font-weight: bold; min-height: 1.6rem; overflow-wrap: anywhere; }
progress { width: 100%; height: 1rem; }
.verdict { font-size: 2.6rem; font-weight: bold; line-height: 1.1; padding: .3rem .5rem; border-radius: .4rem;
           color: #fff; background: #888; min-height: 3.2rem; overflow-wrap: anywhere; }
.verdict small { display: block; font-size: 1rem; font-weight: normal; }
.verdict.ok { background: var(--ok); }
.verdict.failed { background: var(--fail); }
.verdict.none { background: #bbb; color: #333; }
.tile.busy .verdict { opacity: .35; }
.counts { display: flex; justify-content: space-between; font-size: 1rem; }
.counts b { font-size: 1.9rem; display: block; }
.counts .okc b { color: var(--ok); }
.counts .failc b { color: var(--fail); }
.actions { display: flex; gap: .5rem; }
.actions button { font-size: 1.2rem; padding: .3rem 1rem; }
.actions button[hidden] { display: none; }
h2.section { font-size: 1.3rem; margin: 1rem 0 .3rem; }
table { border-collapse: collapse; width: 100%; font-size: 1.05rem; }
th, td { text-align: left; padding: .25rem .5rem; border-bottom: 1px solid var(--line); overflow-wrap: anywhere; }
td.ok { color: var(--ok); font-weight: bold; }
td.failed { color: var(--fail); font-weight: bold; }
pre.log { background: #f7f7f7; border: 1px solid var(--line); padding: .6rem; white-space: pre-wrap; overflow-wrap: anywhere; font-size: .95rem; }
.charts { display: grid; grid-template-columns: repeat(auto-fill, minmax(560px, 1fr)); gap: 1rem; }
.chart { border: 1px solid var(--line); border-radius: .4rem; padding: .5rem; min-width: 0; }
.chart h2 { font-size: 1.2rem; margin: 0 0 .3rem; }
.chart svg { width: 100%; height: auto; display: block; }
.note { color: var(--muted); }
.error { color: var(--fail); font-weight: bold; }
)CSS";

// Each message carries the whole picture, so draw adds, updates and removes tiles by fixture
// number and replaces the unit rows without remembering earlier messages. Outside text is set
// through textContent and so is never parsed as HTML. The instance is compared before drawing,
// since a reload is needed for the new token. EventSource reconnects by itself after most errors;
// connect is called again, after one second, if it has closed for good. A button's request changes
// nothing on the page itself: the result shows with a later message. 'use strict' must remain the
// first statement to take effect.
const char* const kScript = R"JS('use strict';
(function () {
  var meta = function (name) { var m = document.querySelector('meta[name="' + name + '"]'); return m ? m.content : ''; };
  var token = meta('station-token');
  var instance = meta('station-instance');
  var tiles = document.getElementById('tiles');
  var unitRows = document.querySelector('#units tbody');
  var live = document.getElementById('live');
  var byNumber = {};

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function clock(epoch) {
    if (!epoch) return '';
    var d = new Date(epoch * 1000);
    return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
  }
  function seconds(s) { return s < 60 ? s.toFixed(1) + ' s' : Math.floor(s / 60) + ' min ' + Math.round(s % 60) + ' s'; }
  function verdictWord(status) { return status === 'ok' ? 'OK' : status.replace(/-/g, ' ').toUpperCase(); }
  function verdictClass(status) { return status === 'ok' ? 'ok' : (status === 'running' || !status) ? 'none' : 'failed'; }
  var busyStates = { 'connecting': 1, 'sending': 1, 'pause': 1, 'draining': 1 };

  function act(number, what) {
    fetch('/api/fixtures/' + number + '/' + what, { method: 'POST', headers: { 'X-Station-Token': token } })
      .catch(function () {});
  }

  function makeTile(f) {
    var t = el('section', 'tile');
    t.dataset.fixture = f.number;
    var h = el('h2');
    h.appendChild(el('span', 'num', String(f.number)));
    t.nameText = el('span', 'name');
    h.appendChild(t.nameText);
    t.appendChild(h);
    t.metaText = el('div', 'meta');
    t.appendChild(t.metaText);
    t.stateText = el('div', 'state');
    t.appendChild(t.stateText);
    t.bar = el('progress');
    t.bar.max = 100;
    t.appendChild(t.bar);
    t.verdict = el('div', 'verdict none');
    t.verdictWord = el('span', 'word');
    t.verdictNote = el('small');
    t.verdict.appendChild(t.verdictWord);
    t.verdict.appendChild(t.verdictNote);
    t.appendChild(t.verdict);
    var counts = el('div', 'counts');
    var okc = el('span', 'okc', 'OK'), failc = el('span', 'failc', 'Failed'), yc = el('span', 'yield', 'First-pass yield');
    t.okCount = el('b'); t.failCount = el('b'); t.yieldText = el('b');
    okc.appendChild(t.okCount); failc.appendChild(t.failCount); yc.appendChild(t.yieldText);
    counts.appendChild(okc); counts.appendChild(failc); counts.appendChild(yc);
    t.appendChild(counts);
    if (token) {
      var actions = el('div', 'actions');
      t.buttons = {};
      [['start', 'Start'], ['pause', 'Pause'], ['resume', 'Resume']].forEach(function (b) {
        var button = el('button', b[0], b[1]);
        button.type = 'button';
        button.addEventListener('click', function () { act(f.number, b[0]); });
        t.buttons[b[0]] = button;
        actions.appendChild(button);
      });
      t.appendChild(actions);
    }
    return t;
  }

  function drawTile(t, f) {
    t.dataset.state = f.state;
    t.classList.toggle('busy', !!busyStates[f.state]);
    t.nameText.textContent = f.name;
    var meta = [f.device, f.converter ? 'converter ' + f.converter : '', f.image].filter(function (s) { return s; });
    t.metaText.textContent = meta.join(' \u00b7 ');
    t.stateText.textContent = f.state_text;
    t.bar.hidden = f.state !== 'sending';
    t.bar.value = f.total > 0 ? Math.floor(f.bytes * 100 / f.total) : 0;
    if (f.last) {
      t.dataset.verdict = f.last.status;
      t.verdict.dataset.unit = f.last.upgrade_id;
      t.verdict.className = 'verdict ' + verdictClass(f.last.status);
      t.verdictWord.textContent = verdictWord(f.last.status);
      var note = [];
      if (f.last.class_name && f.last.class_name !== 'none') note.push(f.last.class_name);
      note.push(clock(f.last.started_at_epoch) + ', ' + seconds(f.last.seconds));
      if (f.last.reason) note.push(f.last.reason);
      t.verdictNote.textContent = note.join(' \u00b7 ');
    } else {
      t.dataset.verdict = '';
      t.verdict.className = 'verdict none';
      t.verdictWord.textContent = '\u2013';
      t.verdictNote.textContent = 'no unit yet';
    }
    t.okCount.textContent = String(f.ok_today);
    t.failCount.textContent = String(f.failed_today);
    t.yieldText.textContent = f.first_pass_yield === null ? '\u2013' : Math.round(f.first_pass_yield * 100) + ' %';
    if (t.buttons) {
      t.buttons.start.hidden = f.state !== 'waiting-for-start';
      t.buttons.pause.hidden = f.state === 'paused' || f.state === 'stopped';
      t.buttons.resume.hidden = f.state !== 'paused';
    }
  }

  function drawUnits(units) {
    var rows = document.createDocumentFragment();
    units.forEach(function (u) {
      var tr = el('tr');
      tr.dataset.unit = u.upgrade_id;
      tr.appendChild(el('td', '', clock(u.started_at_epoch)));
      tr.appendChild(el('td', '', u.fixture + ' ' + u.fixture_name));
      tr.appendChild(el('td', '', seconds(u.seconds)));
      var v = verdictWord(u.status) + (u.class_name && u.class_name !== 'none' ? ' \u00b7 ' + u.class_name : '');
      tr.appendChild(el('td', verdictClass(u.status), v));
      var td = el('td');
      if (u.upgrade_id) {
        var a = el('a', 'log', 'log');
        a.href = '/units/' + encodeURIComponent(u.upgrade_id);
        td.appendChild(a);
      }
      tr.appendChild(td);
      rows.appendChild(tr);
    });
    unitRows.replaceChildren(rows);
  }

  function draw(picture) {
    var seen = {};
    picture.fixtures.forEach(function (f) {
      var t = byNumber[f.number];
      if (!t) { t = byNumber[f.number] = makeTile(f); tiles.appendChild(t); }
      seen[f.number] = 1;
      drawTile(t, f);
    });
    Object.keys(byNumber).forEach(function (n) { if (!seen[n]) { tiles.removeChild(byNumber[n]); delete byNumber[n]; } });
    drawUnits(picture.units);
    document.body.dataset.sequence = picture.sequence;
  }

  function setLive(on) {
    live.textContent = on ? 'live' : 'reconnecting\u2026';
    live.classList.toggle('off', !on);
    document.body.dataset.live = on ? '1' : '0';
  }

  function connect() {
    var events = new EventSource('/api/events');
    events.onmessage = function (e) {
      var picture = JSON.parse(e.data);
      // A restarted station has a new token: the page is fetched again to take it.
      if (picture.instance !== instance) { events.close(); location.reload(); return; }
      setLive(true);
      draw(picture);
    };
    events.onerror = function () {
      setLive(false);
      if (events.readyState === EventSource.CLOSED) { events.close(); setTimeout(connect, 1000); }
    };
  }
  connect();
})();
)JS";

// Leaves the head element open so that the caller can add to it, and the caller must close it. The
// title is escaped here and has to arrive as plain text, whereas extraMeta goes in as markup, so
// values inside it must already be escaped.
std::string Head(const std::string& title, const std::string& extraMeta) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
           extraMeta + "<title>" + HtmlEscape(title) + "</title><link rel=\"stylesheet\" href=\"/page.css\">";
}

// The badge starts as "connecting" in its off colour and stays so until the script's setLive
// changes it at the first message or error. The script looks it up by its id and uses it without a
// check, so a page that loads the script needs live set to true.
std::string TopBar(const std::string& title, bool live) {
    return "<header class=\"top\"><h1>" + HtmlEscape(title) + "</h1>" +
           (live ? "<span id=\"live\" class=\"live off\">connecting\xE2\x80\xA6</span>" : "") +
           "<nav><a href=\"/\">Live</a><a href=\"/history\">History</a></nav></header>";
}

}  // namespace

std::string LivePageHtml(const std::string& title, const std::string& token, const std::string& instance) {
    // The two meta names are the ones the script asks for. An empty token makes it leave out the
    // Start, Pause and Resume buttons, which gives a page for watching only. The defer attribute
    // holds the script back until the document is parsed; without it the lookups of the tiles, the
    // table body and the badge would find nothing.
    return Head(title, "<meta name=\"station-token\" content=\"" + HtmlEscape(token) +
                           "\"><meta name=\"station-instance\" content=\"" + HtmlEscape(instance) + "\">") +
           "<script src=\"/page.js\" defer></script></head><body>" + TopBar(title, true) +
           "<main><div id=\"tiles\" class=\"tiles\"></div>"
           "<h2 class=\"section\">Last units</h2><table id=\"units\"><thead><tr><th>Time</th><th>Fixture</th>"
           "<th>Duration</th><th>Verdict</th><th>Log</th></tr></thead><tbody></tbody></table>"
           "<noscript><p>The live page needs JavaScript; the same figures are at /api/fixtures.</p></noscript>"
           "</main></body></html>\n";
}

// Either pointer may be null. Without a log the page says so and ignores the unit; with a log but
// no unit it shows the log without the table of details.
std::string UnitLogHtml(const std::string& title, const std::string& upgradeId, const UnitSummary* unit,
                        const std::string* log) {
    // The id is passed unescaped because Head escapes the whole title; the places below that write
    // it into the body escape it themselves.
    std::string page =
        Head(title + " \xC2\xB7 unit " + upgradeId, "") + "</head><body>" + TopBar(title, false) + "<main>";
    // A null pointer means that no log is held. A log that is held but empty takes the other
    // branch and shows an empty block.
    if (!log) {
        page += "<p class=\"error\">The log of unit " + HtmlEscape(upgradeId) +
                " is not kept any more; the history has it.</p>";
    } else {
        page += "<h2 class=\"section\">Unit " + HtmlEscape(upgradeId) + "</h2>";
        if (unit) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f s", unit->seconds);
            page += "<table><tbody>";
            // Writes one table row into page, which it captures by reference. The value is escaped
            // here, so callers pass device and converter texts as they are, but name and cls go in
            // as markup and must stay fixed words from this code.
            auto row = [&](const std::string& name, const std::string& value, const std::string& cls = "") {
                page += "<tr><th>" + name + "</th><td" + (cls.empty() ? "" : " class=\"" + cls + "\"") + ">" +
                        HtmlEscape(value) + "</td></tr>";
            };
            row("Fixture", std::to_string(unit->fixture) + " " + unit->fixtureName);
            row("Device", unit->device);
            row("Converter", unit->converter);
            // A start of 0 leaves the cell empty instead of showing the first second of 1970.
            row("Started", unit->startedAt ? UtcIso8601(unit->startedAt) : "");
            row("Duration", seconds);
            // The class name follows the status unless it is empty or "none", so a good unit reads
            // just "ok". The third argument selects the cell's colour in the style sheet;
            // "running" and an empty status get no class and keep the normal text colour.
            row("Verdict",
                unit->status + (unit->className.empty() || unit->className == "none" ? "" : ", " + unit->className),
                unit->status == "ok"           ? "ok"
                : IsFailedStatus(unit->status) ? "failed"
                                               : "");
            // Unlike the rows above, which appear even with an empty value, this one is left out
            // when there is no reason.
            if (!unit->reason.empty()) row("Reason", unit->reason);
            page += "</tbody></table>";
        }
        // The log holds outside text and is escaped as a whole. Its line breaks survive because
        // the sheet gives pre.log the white-space value pre-wrap, which also wraps long lines.
        page += "<pre class=\"log\">" + HtmlEscape(*log) + "</pre>";
    }
    return page + "</main></body></html>\n";
}

const std::string& PageScript() {
    // The string is built at the first call, which C++ guarantees to happen once even when several
    // threads arrive together. Later calls return the same object, so the reference stays valid
    // after the call and nothing is copied.
    static const std::string script = kScript;
    return script;
}

const std::string& PageStyle() {
    // Built once like the script. The pages refer to it by the path /page.css, so the text is not
    // repeated inside each of them.
    static const std::string style = kStyle;
    return style;
}
