(() => {
  "use strict";
  const main = document.querySelector("main");
  const menu = document.getElementById("export");
  const summary = document.getElementById("download");
  const status = document.getElementById("status");
  const details = document.getElementById("report-details");
  if (!main) return;
  const lang = (details && details.getAttribute("lang")) || undefined;

  const formatTime = (value) => {
    const date = new Date(value);
    if (Number.isNaN(date.getTime())) return null;
    const style = { dateStyle: "medium", timeStyle: "short" };
    try {
      return new Intl.DateTimeFormat(lang, style).format(date);
    } catch (error) {
      return new Intl.DateTimeFormat(undefined, style).format(date);
    }
  };

  if (details) {
    const content = details.content;
    for (const time of content.querySelectorAll("time")) {
      const text = formatTime(time.getAttribute("datetime"));
      if (text !== null) time.textContent = text;
    }
    const meeting = content.querySelector(".report-meeting-time");
    const heading = main.querySelector("h1");
    if (meeting && heading) {
      if (lang) meeting.setAttribute("lang", lang);
      heading.after(meeting);
    }
    const footer = content.querySelector(".report-footer");
    if (footer) {
      if (lang) footer.setAttribute("lang", lang);
      main.append(footer);
    }
  }

  if (!menu || !summary || !status) return;

  document.addEventListener("pointerdown", (event) => {
    if (menu.open && !menu.contains(event.target)) menu.open = false;
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && menu.open) {
      menu.open = false;
      summary.focus();
    }
  });

  // Rendered text where the browser lays the page out, so that block children stay apart.
  const textOf = (node) => (typeof node.innerText === "string" ? node.innerText : node.textContent);
  const collapse = (text) => text.replace(/\s+/g, " ").trim();
  const escapeMarkdown = (text) =>
    text
      .replace(/&/g, "&amp;")
      .replace(/[\\`*_[\]|<>~#]/g, "\\$&")
      .replace(/^([+-])(?=\s)/, "\\$1")
      .replace(/^(\d+[.)])(?=\s)/, "\\$1");

  const listLines = (list, inline) =>
    Array.from(list.children)
      .filter((item) => item.tagName === "LI")
      .map((item) => {
        const box = item.querySelector('input[type="checkbox"]');
        const state = box ? (box.checked ? "[x] " : "[ ] ") : "";
        const spans = list.classList.contains("points") ? item.querySelectorAll(":scope > span") : [];
        const source = spans.length > 0 ? spans[spans.length - 1] : item;
        return "- " + state + inline(textOf(source));
      })
      .join("\n");

  const tableLines = (table, inline, markdown) => {
    const lines = [];
    table.querySelectorAll("tr").forEach((row, index) => {
      const cells = Array.from(row.querySelectorAll("th, td"), (cell) => inline(textOf(cell)));
      if (markdown) {
        lines.push("| " + cells.join(" | ") + " |");
        if (index === 0) lines.push("| " + cells.map(() => "---").join(" | ") + " |");
      } else {
        lines.push(cells.join("\t"));
      }
    });
    return lines.join("\n");
  };

  const reportText = (markdown) => {
    const inline = (text) => (markdown ? escapeMarkdown(collapse(text)) : collapse(text));
    const blocks = [];
    for (const element of main.querySelectorAll("h1, h2, h3, h4, p, ul, table, footer")) {
      const outer = element.parentElement && element.parentElement.closest("ul, table, footer");
      if (outer && main.contains(outer)) continue;
      const tag = element.tagName;
      if (tag === "UL") {
        blocks.push(listLines(element, inline));
      } else if (tag === "TABLE") {
        blocks.push(tableLines(element, inline, markdown));
      } else if (/^H[1-4]$/.test(tag) && markdown) {
        blocks.push("#".repeat(Number(tag[1])) + " " + inline(textOf(element)));
      } else {
        blocks.push(inline(textOf(element)));
      }
    }
    return blocks.join("\n\n") + "\n";
  };

  const paintBoxes = (context, origin) => {
    const boxes = main.querySelectorAll("header, .overview, th, td, .actions li, .report-footer");
    for (const box of boxes) {
      const rect = box.getBoundingClientRect();
      const style = getComputedStyle(box);
      const x = rect.left - origin.left;
      const y = rect.top - origin.top;
      context.fillStyle = style.backgroundColor;
      context.fillRect(x, y, rect.width, rect.height);
      const edges = [
        ["Left", (width) => [x, y, width, rect.height]],
        ["Top", (width) => [x, y, rect.width, width]],
        ["Bottom", (width) => [x, y + rect.height - width, rect.width, width]],
      ];
      for (const [side, area] of edges) {
        const width = parseFloat(style["border" + side + "Width"]) || 0;
        if (width <= 0 || style["border" + side + "Style"] === "none") continue;
        context.fillStyle = style["border" + side + "Color"];
        context.fillRect(...area(width));
      }
    }
  };

  const paintText = (context, origin) => {
    const walker = document.createTreeWalker(main, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.data.trim() || !node.parentElement) continue;
      const style = getComputedStyle(node.parentElement);
      context.font = [style.fontStyle, style.fontWeight, style.fontSize, style.fontFamily].join(" ");
      const link = node.parentElement.closest(".report-footer a");
      const lines = [];
      let line = null;
      for (let at = 0; at < node.data.length; ) {
        const size = node.data.codePointAt(at) > 0xffff ? 2 : 1;
        range.setStart(node, at);
        range.setEnd(node, at + size);
        const rect = range.getBoundingClientRect();
        const text = node.data.slice(at, at + size);
        at += size;
        if (rect.width === 0 && rect.height === 0) continue;
        if (line && Math.abs(rect.top - line.top) <= 1) {
          line.text += text;
          line.right = rect.right;
        } else {
          line = { left: rect.left, right: rect.right, top: rect.top, height: rect.height, text };
          lines.push(line);
        }
      }
      for (const part of lines) {
        const x = part.left - origin.left;
        const y = part.top - origin.top + part.height / 2;
        if (link) {
          const gradient = context.createLinearGradient(x, 0, part.right - origin.left, 0);
          gradient.addColorStop(0, "#22c55e");
          gradient.addColorStop(1, "#4d93f8");
          context.fillStyle = gradient;
        } else {
          context.fillStyle = style.color;
        }
        context.fillText(part.text, x, y);
      }
    }
  };

  const paintCheckboxes = (context, origin) => {
    for (const box of main.querySelectorAll('input[type="checkbox"]')) {
      const rect = box.getBoundingClientRect();
      const x = rect.left - origin.left;
      const y = rect.top - origin.top;
      context.strokeStyle = "#788e84";
      context.lineWidth = 1;
      context.strokeRect(x + 0.5, y + 0.5, rect.width - 1, rect.height - 1);
      if (box.checked) {
        context.fillStyle = "#007b67";
        context.font = "700 " + rect.height + "px sans-serif";
        context.textAlign = "center";
        context.fillText("\u2713", x + rect.width / 2, y + rect.height / 2);
        context.textAlign = "start";
      }
    }
  };

  const paintReport = () =>
    new Promise((resolve, reject) => {
      const origin = main.getBoundingClientRect();
      const width = origin.width;
      const height = origin.height;
      const scale = Math.min(2, 16000 / height, Math.sqrt(12000000 / (width * height)));
      const canvas = document.createElement("canvas");
      canvas.width = Math.ceil(width * scale);
      canvas.height = Math.ceil(height * scale);
      const context = canvas.getContext("2d");
      if (!context) throw new Error("no canvas");
      context.scale(scale, scale);
      context.fillStyle = "#ffffff";
      context.fillRect(0, 0, width, height);
      context.textBaseline = "middle";
      paintBoxes(context, origin);
      paintText(context, origin);
      paintCheckboxes(context, origin);
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("PNG encoding failed"))), "image/png");
    });

  const fileName = () => {
    let name = "";
    for (const character of document.title) {
      name += character.codePointAt(0) < 0x20 || '<>:"/\\|?*'.includes(character) ? "-" : character;
    }
    return name.trim().slice(0, 100) || "Quorvil";
  };

  const save = (blob, extension) => {
    const address = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = address;
    link.download = fileName() + "." + extension;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(address), 1000);
  };

  const exportAs = async (format) => {
    if (format === "PNG") {
      await document.fonts.ready;
      save(await paintReport(), "png");
    } else {
      const markdown = format === "MD";
      const type = markdown ? "text/markdown" : "text/plain";
      save(new Blob([reportText(markdown)], { type }), markdown ? "md" : "txt");
    }
  };

  menu.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-format]");
    if (!button || !menu.contains(button)) return;
    if (summary.hasAttribute("aria-busy")) return;
    menu.open = false;
    status.textContent = "";
    const format = button.dataset.format;
    if (format === "PDF") {
      window.print();
      return;
    }
    summary.setAttribute("aria-busy", "true");
    exportAs(format)
      .catch(() => {
        status.textContent = status.dataset.error;
      })
      .finally(() => summary.removeAttribute("aria-busy"));
  });
})();
