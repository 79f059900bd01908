// The widget's look at 32×32 for the tray of incognito mode: the orb with its lens, ringed in
// red while a recording runs, as RGBA bytes row by row. None where the page cannot draw.
export function drawTrayIcon(recording: boolean, doc: Document = document): Uint8Array | null {
  const canvas = doc.createElement("canvas");
  canvas.width = 32;
  canvas.height = 32;
  const context = canvas.getContext("2d");
  if (!context) return null;
  const orb = context.createRadialGradient(11, 9, 1, 16, 16, 16);
  orb.addColorStop(0, "#8b83ff");
  orb.addColorStop(0.55, "#4f46e5");
  orb.addColorStop(1, "#312e81");
  context.fillStyle = orb;
  context.beginPath();
  context.arc(16, 16, recording ? 13 : 15, 0, 2 * Math.PI);
  context.fill();
  if (recording) {
    context.strokeStyle = "#f04438";
    context.lineWidth = 2.5;
    context.beginPath();
    context.arc(16, 16, 14.5, 0, 2 * Math.PI);
    context.stroke();
  }
  context.strokeStyle = "#ffffff";
  context.fillStyle = "#ffffff";
  context.lineCap = "round";
  context.lineWidth = 2.5;
  context.beginPath();
  context.arc(14.5, 14.5, 6, 0, 2 * Math.PI);
  context.stroke();
  context.beginPath();
  context.moveTo(19, 19);
  context.lineTo(23, 23);
  context.stroke();
  context.beginPath();
  context.arc(14.5, 14.5, 2, 0, 2 * Math.PI);
  context.fill();
  return new Uint8Array(context.getImageData(0, 0, 32, 32).data.buffer.slice(0));
}
