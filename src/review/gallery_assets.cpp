#include "review/gallery_assets.h"

// Narrow screens get one column: the board above its controls.
const char kGalleryStyle[] = R"css(:root { --ink: #1a1c20; --muted: #5b6068; --line: #dcdbd2; --paper: #fff;
  --ground: #f4f4f0; --accent: #2f50e0; --soft: #f6f6f1; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--ground); color: var(--ink); line-height: 1.45;
  font-family: system-ui, -apple-system, "Segoe UI", "DejaVu Sans", "Helvetica Neue", Arial, sans-serif; }
a { color: var(--accent); }
.page-head, main { max-width: 1240px; margin: 0 auto; padding: 0 24px; }
.page-head h1 { font-size: 1.6rem; margin: 22px 0 12px; }
.page-error { background: #fde8e4; border: 1px solid #e4553f; border-radius: 4px; padding: 8px 12px; }
section { background: var(--paper); border: 1px solid var(--line); border-radius: 6px; padding: 16px 20px;
  margin: 0 0 22px; }
.overview-head { display: flex; flex-wrap: wrap; align-items: center; justify-content: space-between; gap: 8px 16px; }
.summary { margin: 0; font-weight: 600; }
.table-frame { overflow-x: auto; margin-top: 10px; }
table { border-collapse: collapse; width: 100%; font-variant-numeric: tabular-nums; }
th, td { padding: 6px 12px; border-bottom: 1px solid var(--line); text-align: left; vertical-align: middle;
  white-space: nowrap; }
thead th { font-size: .85rem; color: var(--muted); font-weight: 600; border-bottom: 2px solid var(--line); }
tbody th { font-weight: 600; white-space: normal; overflow-wrap: break-word; }
tbody tr:last-child th, tbody tr:last-child td { border-bottom: none; }
.number { text-align: right; }
.badge { display: inline-block; padding: 1px 9px; border-radius: 10px; font-size: .85rem; }
.badge.yes { background: #dcf2e2; color: #12622b; }
.badge.no { background: #ecebe4; color: var(--muted); }
.thumb img { display: block; width: 64px; height: auto; border: 1px solid var(--line); border-radius: 2px; }
.level-head { display: flex; align-items: baseline; justify-content: space-between; gap: 12px; }
.level-head h2 { margin: 0; font-size: 1.3rem; overflow-wrap: anywhere; }
.facts { margin: 4px 0 8px; color: var(--muted); }
.program { margin: 0 0 14px; font-size: .95rem; white-space: pre-wrap; word-break: break-all; background: var(--soft);
  padding: 8px 10px; border-radius: 4px; font-family: "DejaVu Sans Mono", Menlo, Consolas, monospace; }
.replay { display: grid; grid-template-columns: minmax(0, 566px) minmax(280px, 1fr); gap: 22px; align-items: start; }
.board { width: 100%; height: auto; display: block; border-radius: 4px; }
.panel { min-width: 0; }
.controls { display: flex; flex-wrap: wrap; gap: 6px; align-items: center; }
.controls label { color: var(--muted); margin-left: 4px; }
button, select { font: inherit; font-size: .9rem; padding: 5px 12px; border: 1px solid #b9b8ae; border-radius: 4px;
  background: #fbfbf8; color: var(--ink); cursor: pointer; }
select { padding: 4px 6px; }
button.primary, button.play-all { background: var(--accent); border-color: var(--accent); color: #fff; }
button.primary { min-width: 5.5em; }
button:disabled, select:disabled, input:disabled { opacity: .5; cursor: default; }
.scrub { width: 100%; margin: 14px 0 6px; accent-color: var(--accent); }
.readout { display: grid; grid-template-columns: max-content 1fr; gap: 4px 16px; margin: 6px 0 10px;
  font-variant-numeric: tabular-nums; }
.readout dt { color: var(--muted); }
.readout dd { margin: 0; font-weight: 600; }
.stream { font-family: "DejaVu Sans Mono", Menlo, Consolas, monospace; white-space: pre; overflow: hidden;
  background: var(--soft); padding: 4px 8px; border-radius: 4px; }
.stream .done { color: #9a9da3; }
.stream .now { background: var(--accent); color: #fff; border-radius: 2px; }
.event { min-height: 1.5em; margin: 10px 0 4px; font-weight: 600; }
.trap { color: #b3311e; }
.blocked { color: #37424d; }
.target { color: #12622b; }
.log { margin: 0; padding: 0; list-style: none; font-size: .85rem; max-height: 11em; overflow-y: auto; }
.log li { padding: 1px 0; }
@media (max-width: 900px) {
  .page-head, main { padding: 0 12px; }
  section { padding: 12px 14px; }
  .replay { grid-template-columns: minmax(0, 1fr); gap: 12px; }
  .board { max-width: 566px; margin: 0 auto; }
}
)css";

// Plays the states of each level's trace as they are, one command at a time:
// the cells, the facings, the trap entries, the blocked steps and the
// collected targets all come from the data, so the last state shown is the
// trace's. Once a replay reaches its end, its element carries the final
// state and the lists it met as data attributes, for anyone who wants to
// read them back.
const char kGalleryScript[] = R"js("use strict";
(function () {
  const root = document.documentElement;
  let errors = 0;
  function reportError(message) {
    errors += 1;
    root.dataset.errors = String(errors);
    const box = document.getElementById("page-error");
    if (box) {
      box.hidden = false;
      box.textContent = "The page met an error, and its replays may be wrong: " + message;
    }
  }
  window.addEventListener("error", function (event) { reportError(event.message || "unknown error"); });
  window.addEventListener("unhandledrejection", function (event) { reportError(String(event.reason)); });

  const gallery = JSON.parse(document.getElementById("gallery-data").textContent);
  const side = gallery.side;
  const colours = gallery.colours;
  const kFacings = ["up", "right", "down", "left"];
  const kDeltas = [[-1, 0], [0, 1], [1, 0], [0, -1]];
  const kCommandNames = { l: "turn left", r: "turn right", s: "step" };
  const kSpeeds = [1, 2, 5, 10, 20, 50, 100, 250, 1000];  // commands a second
  const kDefaultSpeed = 20;
  const kPlayRows = 25;
  const kCell = 22, kRim = 8;
  const kLogLength = 40;
  const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const digitValue = {};
  for (let i = 0; i < kDigits.length; i++) digitValue[kDigits[i]] = i;

  function rowOf(cell) { return Math.floor(cell / side); }
  function columnOf(cell) { return cell % side; }
  function cellText(cell) { return rowOf(cell) + "," + columnOf(cell); }
  function centreX(cell) { return kRim + (columnOf(cell) - 0.5) * kCell; }
  function centreY(cell) { return kRim + (rowOf(cell) - 0.5) * kCell; }

  function decodeStates(text) {
    const count = text.length / 2;
    const cells = new Int16Array(count), facings = new Uint8Array(count);
    for (let i = 0; i < count; i++) {
      const value = digitValue[text[2 * i]] * 64 + digitValue[text[2 * i + 1]];
      cells[i] = value >> 2;
      facings[i] = value & 3;
    }
    return { cells: cells, facings: facings };
  }

  function paintBoard(context, level) {
    const size = 2 * kRim + kPlayRows * kCell;
    context.fillStyle = colours.wall;
    context.fillRect(0, 0, size, size);
    for (let row = 1; row <= kPlayRows; row++) {
      for (let column = 1; column <= kPlayRows; column++) {
        const mark = level.map[(row - 1) * kPlayRows + column - 1];
        const cell = row * side + column;
        const x = kRim + (column - 1) * kCell, y = kRim + (row - 1) * kCell;
        context.fillStyle = mark === "#" ? colours.wall : mark === "x" ? colours.trap
          : cell === level.start ? colours.start : colours.empty;
        context.fillRect(x, y, kCell, kCell);
        if (mark === "#") continue;
        context.strokeStyle = "rgba(0, 0, 0, 0.09)";
        context.lineWidth = 1;
        context.strokeRect(x + 0.5, y + 0.5, kCell - 1, kCell - 1);
        if (mark === "o") {
          context.fillStyle = colours.target;
          context.beginPath();
          context.arc(x + kCell / 2, y + kCell / 2, kCell * 0.32, 0, 2 * Math.PI);
          context.fill();
        } else if (mark === "x") {
          context.strokeStyle = "rgba(0, 0, 0, 0.35)";
          context.lineWidth = 1.5;
          context.beginPath();
          context.moveTo(x + 6, y + 6); context.lineTo(x + kCell - 6, y + kCell - 6);
          context.moveTo(x + kCell - 6, y + 6); context.lineTo(x + 6, y + kCell - 6);
          context.stroke();
        }
      }
    }
  }

  function drawRobot(context, cell, facing) {
    const x = centreX(cell), y = centreY(cell);
    const [dy, dx] = kDeltas[facing];
    const tip = kCell * 0.42, back = kCell * 0.3, half = kCell * 0.3;
    context.beginPath();
    context.moveTo(x + dx * tip, y + dy * tip);
    context.lineTo(x - dx * back - dy * half, y - dy * back + dx * half);
    context.lineTo(x - dx * back + dy * half, y - dy * back - dx * half);
    context.closePath();
    context.fillStyle = colours.robot;
    context.strokeStyle = "#ffffff";
    context.lineWidth = 2;
    context.stroke();
    context.fill();
  }

  class Replay {
    constructor(element, level, onEnd) {
      this.element = element;
      this.level = level;
      this.onEnd = onEnd;
      const states = decodeStates(level.states);
      this.cells = states.cells;
      this.facings = states.facings;
      this.length = this.cells.length - 1;
      this.blocked = new Uint8Array(this.length);
      for (const command of level.blocked) this.blocked[command] = 1;
      this.trap = new Uint8Array(this.length);
      for (const command of level.traps) this.trap[command] = 1;
      this.collects = new Int16Array(this.length).fill(-1);
      for (const segment of level.segments) {
        segment.at.forEach((command, k) => { this.collects[command] = segment.targets[k]; });
      }
      this.moveCount = 0;
      for (let i = 1; i <= this.length; i++) this.moveCount += this.cells[i] !== this.cells[i - 1];
      this.field = {};
      for (const node of element.querySelectorAll("[data-field]")) this.field[node.dataset.field] = node;
      this.canvas = element.querySelector("canvas");
      this.context = this.canvas.getContext("2d");
      this.playButton = element.querySelector("[data-action=play]");
      this.scrub = element.querySelector(".scrub");
      this.speed = element.querySelector("[data-action=speed]");
      for (const speed of kSpeeds) {
        const option = document.createElement("option");
        option.value = String(speed);
        option.textContent = speed + " / s";
        option.selected = speed === kDefaultSpeed;
        this.speed.appendChild(option);
      }
      this.timer = null;
      this.ready = false;
      element.querySelector("[data-action=start]").addEventListener("click", () => { this.pause(); this.seek(0); });
      element.querySelector("[data-action=step]").addEventListener("click", () => { this.pause(); this.stepOnce(); });
      element.querySelector("[data-action=end]").addEventListener("click", () => { this.pause(); this.seek(this.length); });
      this.playButton.addEventListener("click", () => { if (this.timer === null) this.play(); else this.pause(); });
      this.scrub.addEventListener("input", () => { this.pause(); this.seek(Number(this.scrub.value)); });
      this.speed.addEventListener("change", () => {
        if (this.timer === null) return;
        this.pause();
        this.play();
      });
      for (const control of element.querySelectorAll("button, select, input")) control.disabled = false;
    }

    // The board and the layer that keeps the path drawn so far are made
    // when the replay is first seen, so that a long gallery opens at once.
    // On a screen of several pixels a point, every canvas gets as many, so
    // that the board stays sharp.
    prepare() {
      if (this.ready) return;
      this.ready = true;
      const ratio = Math.min(3, Math.max(1, window.devicePixelRatio || 1));
      this.size = this.canvas.width;
      const layer = () => {
        const canvas = document.createElement("canvas");
        canvas.width = canvas.height = Math.round(this.size * ratio);
        canvas.getContext("2d").setTransform(ratio, 0, 0, ratio, 0, 0);
        return canvas;
      };
      this.canvas.width = this.canvas.height = Math.round(this.size * ratio);
      this.context.setTransform(ratio, 0, 0, ratio, 0, 0);
      this.boardLayer = layer();
      paintBoard(this.boardLayer.getContext("2d"), this.level);
      this.pathLayer = layer();
      this.path = this.pathLayer.getContext("2d");
      this.reset();
      this.render();
    }

    reset() {
      this.at = 0;
      this.move = 0;
      this.steps = 0;
      this.segment = 0;
      this.segmentTargets = [[]];
      this.bestSegment = 0;
      this.bestCount = 0;
      this.blockedCount = 0;
      this.trapCount = 0;
      this.visited = [cellText(this.cells[0])];
      this.trapList = [];
      this.events = [];
      this.flash = null;
      this.path.clearRect(0, 0, this.size, this.size);
    }

    say(kind, text) {
      this.events.push({ kind: kind, text: "command " + (this.at + 1) + ": " + text });
      this.flash = kind;
    }

    // Command at of the stream: the move it makes, and what it met.
    advance() {
      const k = this.at;
      const from = this.cells[k], to = this.cells[k + 1];
      this.flash = null;
      if (this.level.stream[k] === "s") this.steps += 1;
      if (to !== from) {
        const shades = gallery.path;
        const t = this.moveCount > 1 ? this.move / (this.moveCount - 1) : 0;
        this.path.strokeStyle = shades[Math.round(t * (shades.length - 1))];
        this.path.lineWidth = kCell * 0.24;
        this.path.lineCap = "round";
        this.path.beginPath();
        this.path.moveTo(centreX(from), centreY(from));
        this.path.lineTo(centreX(to), centreY(to));
        this.path.stroke();
        this.move += 1;
        this.visited.push(cellText(to));
      }
      if (this.blocked[k]) {
        this.blockedCount += 1;
        const [dy, dx] = kDeltas[this.facings[k + 1]];
        const x = centreX(from) + dx * kCell * 0.4, y = centreY(from) + dy * kCell * 0.4;
        this.path.fillStyle = colours.marker;
        this.path.fillRect(x - (dx ? 1.5 : kCell * 0.35), y - (dy ? 1.5 : kCell * 0.35), dx ? 3 : kCell * 0.7,
                           dy ? 3 : kCell * 0.7);
        this.say("blocked", "the step " + kFacings[this.facings[k + 1]] + " from " + cellText(from) +
                 " is blocked by a wall");
      }
      if (this.trap[k]) {
        this.trapCount += 1;
        this.segment += 1;
        this.segmentTargets.push([]);
        this.trapList.push(cellText(to) + "@" + (k + 1));
        this.path.strokeStyle = colours.marker;
        this.path.lineWidth = 1.8;
        this.path.beginPath();
        this.path.arc(centreX(to), centreY(to), kCell * 0.38, 0, 2 * Math.PI);
        this.path.stroke();
        this.say("trap", "entered the trap at " + cellText(to) + "; segment " + (this.segment + 1) +
                 " begins and its targets count anew");
      }
      const target = this.collects[k];
      if (target >= 0) {
        const list = this.segmentTargets[this.segment];
        list.push(target);
        if (list.length > this.bestCount) {
          this.bestCount = list.length;
          this.bestSegment = this.segment;
        }
        this.say("target", "collected the target at " + cellText(target) + " (" + list.length +
                 " in this segment)");
      }
      this.at += 1;
    }

    render() {
      const c = this.context;
      c.drawImage(this.boardLayer, 0, 0, this.size, this.size);
      c.drawImage(this.pathLayer, 0, 0, this.size, this.size);
      c.strokeStyle = colours.collected;
      c.lineWidth = 3;
      for (const cell of this.segmentTargets[this.segment]) {
        c.strokeRect(centreX(cell) - kCell / 2 + 1.5, centreY(cell) - kCell / 2 + 1.5, kCell - 3, kCell - 3);
      }
      const cell = this.cells[this.at], facing = this.facings[this.at];
      if (this.flash) {
        c.fillStyle = this.flash === "trap" ? "rgba(228, 85, 63, 0.45)"
          : this.flash === "target" ? "rgba(31, 170, 74, 0.4)" : "rgba(22, 24, 28, 0.3)";
        c.beginPath();
        c.arc(centreX(cell), centreY(cell), kCell * 0.75, 0, 2 * Math.PI);
        c.fill();
      }
      drawRobot(c, cell, facing);

      const f = this.field;
      const command = this.at > 0 ? this.level.stream[this.at - 1] : "";
      f.step.textContent = this.at + " of " + this.length +
        (command ? " \u00b7 " + command + " (" + kCommandNames[command] + ")" : " \u00b7 the start");
      f.robot.textContent = "row " + rowOf(cell) + ", column " + columnOf(cell) + " \u00b7 facing " + kFacings[facing];
      f.segment.textContent = (this.segment + 1) + " of " + this.level.segments.length;
      f.targets.textContent = this.segmentTargets[this.segment].length + " in this segment \u00b7 best " +
        this.bestCount + " of " + this.level.targetCount;
      f.traps.textContent = String(this.trapCount);
      f.blocked.textContent = String(this.blockedCount);
      this.renderStream();
      const last = this.events.length > 0 && this.flash ? this.events[this.events.length - 1] : null;
      f.event.className = "event " + (last ? last.kind : "");
      f.event.textContent = last ? last.text : "\u00a0";
      this.renderLog();
      this.scrub.value = String(this.at);
      this.playButton.textContent = this.timer !== null ? "Pause" : this.at === this.length ? "Again" : "Play";

      const data = this.element.dataset;
      data.step = String(this.at);
      data.cell = cellText(cell);
      data.facing = kFacings[facing];
      data.segment = String(this.segment + 1);
      data.collected = String(this.bestCount);
      data.blocked = String(this.blockedCount);
      data.traps = String(this.trapCount);
      data.steps = String(this.steps);
      if (this.at === this.length) {
        data.path = this.visited.join(" ");
        data.trapList = this.trapList.join(" ");
        data.bestTargets = this.segmentTargets[this.bestSegment].map(cellText).join(" ");
        data.done = "yes";
      } else {
        delete data.done;
      }
    }

    renderStream() {
      const kBefore = 18, kAfter = 24;
      const stream = this.level.stream;
      const node = this.field.stream;
      node.textContent = "";
      const first = Math.max(0, this.at - 1 - kBefore);
      const done = document.createElement("span");
      done.className = "done";
      done.textContent = (first > 0 ? "\u2026" : "") + stream.slice(first, Math.max(first, this.at - 1));
      node.appendChild(done);
      if (this.at > 0) {
        const now = document.createElement("span");
        now.className = "now";
        now.textContent = stream[this.at - 1];
        node.appendChild(now);
      }
      node.appendChild(document.createTextNode(stream.slice(this.at, this.at + kAfter) +
                                               (this.at + kAfter < stream.length ? "\u2026" : "")));
    }

    renderLog() {
      const log = this.field.log;
      const shown = this.events.slice(-kLogLength).reverse();
      log.textContent = "";
      for (const event of shown) {
        const item = document.createElement("li");
        item.className = event.kind;
        item.textContent = event.text;
        log.appendChild(item);
      }
    }

    stepOnce() {
      this.prepare();
      if (this.at < this.length) this.advance();
      this.render();
      if (this.at === this.length) this.onEnd(this);
    }

    seek(target) {
      this.prepare();
      if (target < this.at) this.reset();
      while (this.at < target) this.advance();
      this.render();
      if (this.at === this.length) this.onEnd(this);
    }

    play() {
      this.prepare();
      if (this.at === this.length) this.reset();
      const speed = Number(this.speed.value);
      // A timer a frame at most; faster speeds take several commands a tick.
      const interval = Math.max(16, 1000 / speed);
      const perTick = Math.max(1, Math.round(speed * interval / 1000));
      const tick = () => {
        for (let n = 0; n < perTick && this.at < this.length; n++) this.advance();
        if (this.at === this.length) {
          this.timer = null;
          this.render();
          this.onEnd(this);
          return;
        }
        this.timer = window.setTimeout(tick, interval);
        this.render();
      };
      this.timer = window.setTimeout(tick, interval);
      this.render();
    }

    pause() {
      if (this.timer === null) return;
      window.clearTimeout(this.timer);
      this.timer = null;
      if (this.ready) this.render();
    }
  }

  const ended = new Set();
  const replays = [];
  function onEnd(replay) {
    ended.add(replay);
    if (ended.size === replays.length) root.dataset.replays = "done";
  }
  for (const element of document.querySelectorAll(".replay")) {
    replays.push(new Replay(element, gallery.levels[Number(element.dataset.level)], onEnd));
  }
  if (replays.length === 0) root.dataset.replays = "done";

  function playAll(fastest) {
    for (const replay of replays) {
      if (fastest) replay.speed.value = String(kSpeeds[kSpeeds.length - 1]);
      replay.pause();
      replay.prepare();
      replay.reset();
      replay.play();
    }
  }
  const playAllButton = document.querySelector("[data-action=play-all]");
  playAllButton.disabled = false;
  playAllButton.addEventListener("click", function () { playAll(false); });

  if ("IntersectionObserver" in window) {
    const observer = new IntersectionObserver(function (entries) {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        observer.unobserve(entry.target);
        replays[Number(entry.target.dataset.level)].prepare();
      }
    }, { rootMargin: "400px" });
    for (const replay of replays) observer.observe(replay.element);
  } else {
    for (const replay of replays) replay.prepare();
  }
  // "#replay-all" plays every replay to its end at the fastest speed, for a
  // quick look at every walk, or for a browser that checks the page.
  if (window.location.hash === "#replay-all") playAll(true);
})();
)js";
