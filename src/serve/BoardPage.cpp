// The board's page: the timings in large figures, from the board's events.
// Every figure is the server's; between two events a running one moves on
// by the browser's clock alone, at the digits the timing shows. Names are
// set as text, never as markup.
#include "serve/Serve.h"

namespace serve {

// The shell that the script fills. The ids "timings" and "link" are what kBoardScript looks up as
// it starts, and "defer" holds that script back until the document is parsed, so both elements
// exist by then; rename an id here and the script must follow. The "No timing is running" line
// stands only until the first event, when draw() replaces all that main holds, and the same words
// are repeated there for an empty board. The text ends at the first )PAGE" so that sequence can't
// occur inside it, and quotes and line breaks need no escapes.
const char* const kBoardPage = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Horologix &#x25A0; 16 live board</title>
<link rel="stylesheet" href="/board.css">
<script src="/board.js" defer></script>
</head>
<body>
<header>
<h1>Horologix &#x25A0; 16</h1>
<span id="link" class="link">Connecting&#x2026;</span>
<nav><a href="/laps">Lap records</a> <a href="/splits">Split records</a></nav>
</header>
<main id="timings"><p class="none">No timing is running</p></main>
<noscript><p>The board needs JavaScript; <a href="/board.json">the board as JSON</a>.</p></noscript>
</body>
</html>
)PAGE";

// Class names are shared with kBoardScript. The badge's class is the event's state word itself, so
// a state with no rule of its own, such as waiting or between, keeps the grey of .state; best and
// worst come the same way from a lap's mark. draw() sets body.scoreboard when the address names
// one timing, which hides the header and the Scoreboard button. The figure is then bound by both
// sides of the window: at 1000 by 500 pixels, min(16vw, 22vh) is min(160, 110), so 110. Digits of
// equal width keep a running figure from shifting as it changes.
const char* const kBoardStyle = R"CSS(
* { box-sizing: border-box; }
html, body { margin: 0; background: #00005a; color: #fff; font-family: system-ui, sans-serif; }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: .5em 1.5em; padding: .5em 1em;
  background: #0000aa; }
h1 { font-size: 1.3em; margin: 0; }
nav a { color: #ffff55; margin-right: 1em; }
.link { font-size: .9em; color: #aaa; }
.link.live { color: #55ff55; }
main { padding: 1em; display: grid; gap: 1em; grid-template-columns: repeat(auto-fit, minmax(min(100%, 30em), 1fr)); }
.none { font-size: 2em; text-align: center; grid-column: 1 / -1; margin: 2em 0; }
.timing { background: #0000aa; border: 2px solid #55ffff; border-radius: .4em; padding: .8em 1em; }
.timing h2 { margin: 0 0 .2em; font-size: 1.2em; }
.title { color: #ccc; font-size: .9em; overflow-wrap: anywhere; }
.program { color: #ffff55; font-size: .9em; }
.event { margin-top: .8em; }
.event .head { display: flex; flex-wrap: wrap; gap: .2em 1em; align-items: baseline; }
.event .name { font-weight: bold; overflow-wrap: anywhere; }
.state { padding: 0 .4em; border-radius: .3em; background: #555; font-size: .85em; }
.state.running { background: #00aa00; }
.state.stopped, .state.zero, .state.over { background: #aa0000; }
.state.timeout, .state.warning { background: #aa5500; }
.stamps { color: #ccc; font-size: .9em; }
.figure { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-variant-numeric: tabular-nums;
  font-size: clamp(2.2em, 9vw, 4.5em); color: #ffff55; line-height: 1.1; white-space: nowrap; }
.figure-label { color: #ccc; font-size: .85em; }
.laps { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 1.3em; max-height: 12em;
  overflow-y: auto; margin: .3em 0; padding-left: 3.5em; }
.laps .best { color: #55ff55; }
.laps .worst { color: #ff5555; }
button { font: inherit; background: #55ffff; color: #000; border: 0; border-radius: .3em; padding: .2em .6em;
  cursor: pointer; }
body.scoreboard header, body.scoreboard .timing button.full { display: none; }
body.scoreboard main { display: block; padding: 2vh 2vw; }
body.scoreboard .timing { border: 0; background: none; }
body.scoreboard .timing h2 { font-size: 4vh; }
body.scoreboard .figure { font-size: min(16vw, 22vh); }
body.scoreboard .event .head { font-size: 4vh; }
body.scoreboard .stamps, body.scoreboard .figure-label, body.scoreboard .title { font-size: 2.4vh; }
@media print { html, body, header, .timing { background: #fff; color: #000; } .figure { color: #000; } }
)CSS";

// Values count ten-thousandths of a second, so tick() multiplies the elapsed milliseconds by 10.
// It works from the event's value each frame, never from the last one shown, so errors don't add
// up; take() must therefore set board and receivedAt together. draw() empties live before
// refilling it, or tick() would write to nodes no longer on the page. Example: a count-down at
// 50000 with 2 digits, 123 ms on, is 48770; the step is 100, so it rounds up to 48800 and shows
// 0:00:04.88, or 4.87 where round is 'down'. It stops at zero.
const char* const kBoardScript = R"JS('use strict';
(function () {
  const main = document.getElementById('timings');
  const link = document.getElementById('link');
  let board = { timings: [], separators: { thousands: ',', decimal: '.', time: ':' } };
  let receivedAt = 0;
  let live = [];

  // The hours as the screen groups them, the minutes and seconds in two
  // digits, the decimal separator and the fraction truncated to digits.
  // A game clock ('clock') has no hours: its minutes run on past 59.
  function rowTexts(value, digits, sep, form) {
    const seconds = Math.floor(value / 10000);
    const fraction = Math.floor((value % 10000) / Math.pow(10, 4 - digits));
    if (form === 'clock') {
      return { hours: '', minutes: String(Math.floor(seconds / 60) % 100).padStart(2, '0'),
               seconds: String(seconds % 60).padStart(2, '0'),
               fraction: sep.decimal + String(fraction).padStart(digits, '0') };
    }
    const hours = Math.floor(seconds / 3600) % 1000000;
    const grouped = String(hours).replace(/\B(?=(\d{3})+(?!\d))/g, sep.thousands);
    return { hours: grouped, minutes: String(Math.floor(seconds / 60) % 60).padStart(2, '0'),
             seconds: String(seconds % 60).padStart(2, '0'),
             fraction: sep.decimal + String(fraction).padStart(digits, '0') };
  }
  function figureText(f, sep) {
    const hours = f.hours.trim();
    return (hours === '' ? '' : hours + sep.time) + f.minutes + sep.time + f.seconds + f.fraction;
  }
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function scoreboardId() {
    const m = /^#scoreboard=(.*)$/.exec(location.hash);
    return m ? decodeURIComponent(m[1]) : null;
  }

  function draw() {
    const sep = board.separators;
    const only = scoreboardId();
    document.body.classList.toggle('scoreboard', only !== null);
    main.replaceChildren();
    live = [];
    const shown = board.timings.filter(t => only === null || t.id === only);
    if (shown.length === 0) {
      main.append(el('p', 'none', only === null || board.timings.length === 0 ? 'No timing is running'
                                                                            : 'This timing has ended'));
      return;
    }
    for (const t of shown) {
      const card = el('section', 'timing');
      card.dataset.id = t.id;
      card.dataset.kind = t.kind;
      card.append(el('h2', null, t.kind + ' \u00b7 ' + t.level));
      card.append(el('div', 'title', t.title));
      if (t.info) card.append(el('div', 'info', t.info));
      if (t.program === 'ended') card.append(el('div', 'program', 'The program has ended: this timing goes on at its next start.'));
      if (t.program === 'slept') card.append(el('div', 'program', 'The computer slept since this timing began: it cannot be continued.'));
      for (const e of t.events) {
        const box = el('div', 'event');
        const head = el('div', 'head');
        head.append(el('span', 'label', e.label));
        if (e.name) head.append(el('span', 'name', e.name));
        const names = { waiting: 'Waiting', running: 'Running', stopped: 'Stopped', zero: 'Zero', unset: 'Not set',
                        timeout: 'Timeout', warning: 'Two Min. Warning', between: 'Between quarters',
                        over: 'Game over' };
        const state = el('span', 'state ' + e.state, names[e.state] || e.state);
        head.append(state);
        box.append(head);
        const stamps = [];
        if (e.start) stamps.push('Start ' + e.start.date + ' ' + e.start.time);
        if (e.stop) stamps.push('Stop ' + e.stop.date + ' ' + e.stop.time);
        if (e.set) stamps.push('Set to ' + e.set);
        if (e.count) stamps.push('Count ' + e.count);
        if (e.total) stamps.push('Total count ' + e.total);
        if (stamps.length) box.append(el('div', 'stamps', stamps.join('   ')));
        if (e.figure) {
          box.append(el('div', 'figure-label', e.figure.label));
          const fig = el('div', 'figure');
          if (e.figure.hours !== undefined) fig.textContent = figureText(e.figure, sep);
          fig.dataset.state = e.state;
          box.append(fig);
          if (e.figure.live) {
            live.push({ node: fig, value: e.figure.live.value, direction: e.figure.live.direction,
                        up: e.figure.live.round !== 'down', form: e.figure.form, digits: t.digits });
          }
        }
        card.append(box);
      }
      if (t.quarters) {
        const list = el('div', 'stamps');
        for (const q of t.quarters) {
          if (!q.start) continue;
          list.append(el('div', null, q.label + ': ' + q.start + (q.stop ? ' \u2013 ' + q.stop : '')));
        }
        card.append(list);
      }
      if (t.laps && t.laps.length) {
        const list = el('ol', 'laps');
        list.reversed = true;
        // The newest lap first, as the timer's list.
        for (const lap of t.laps.slice().reverse()) {
          const item = el('li', lap.mark, lap.time + (lap.mark === 'best' ? '  best' : lap.mark === 'worst' ? '  worst' : ''));
          item.value = lap.lap;
          list.append(item);
        }
        card.append(el('div', 'figure-label', t.laps.length + (t.laps.length === 1 ? ' lap' : ' laps') +
                                              (t.average ? ', average ' + t.average : '')));
        card.append(list);
      }
      if (only === null) {
        const full = el('button', 'full', 'Scoreboard');
        full.addEventListener('click', () => {
          location.hash = 'scoreboard=' + encodeURIComponent(t.id);
          if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
        });
        card.append(full);
      }
      main.append(card);
    }
  }

  // A running figure moves on by the clock since its event came.
  function tick() {
    const passed = Math.floor((performance.now() - receivedAt) * 10);
    for (const f of live) {
      let value = Math.max(0, f.value + f.direction * passed);
      // A count-down's row is rounded up to its last digit.
      const step = Math.pow(10, 4 - f.digits);
      if (f.direction < 0 && f.up) value = Math.ceil(value / step) * step;
      const text = figureText(rowTexts(value, f.digits, board.separators, f.form), board.separators);
      if (f.node.textContent !== text) f.node.textContent = text;
    }
    requestAnimationFrame(tick);
  }

  function take(text) {
    board = JSON.parse(text);
    receivedAt = performance.now();
    draw();
  }

  let source = null;
  function connect() {
    source = new EventSource('/events');
    source.onopen = () => { link.textContent = 'Live'; link.className = 'link live'; };
    source.onmessage = m => take(m.data);
    source.onerror = () => {
      link.textContent = 'Reconnecting\u2026';
      link.className = 'link';
      // A stream refused outright is not retried by EventSource itself.
      if (source.readyState === EventSource.CLOSED) setTimeout(connect, 1000);
    };
  }
  window.addEventListener('hashchange', draw);
  document.addEventListener('keydown', k => { if (k.key === 'Escape' && scoreboardId() !== null) location.hash = ''; });
  connect();
  requestAnimationFrame(tick);
})();
)JS";

}  // namespace serve
