// The work of realtime_bench done the way a Node.js client would do it, for comparison: JSON.parse
// plus Buffer base64 decode for audio deltas, JSON.stringify plus base64 encode for append
// messages, and Buffer base64 on its own. Prints {"<benchmark name>": bytes per second, ...} with
// the names and byte counts realtime_bench uses.

// Audio-like bytes: the same pseudo-random sequence as the C++ benchmark.
function noise(size) {
  const bytes = Buffer.alloc(size);
  let state = 0x2545f491;
  for (let i = 0; i < size; i++) {
    state = (state ^ (state << 13)) >>> 0;
    state = (state ^ (state >>> 17)) >>> 0;
    state = (state ^ (state << 5)) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

function audioDeltaMessage(messageSize) {
  const head = '{"type":"session.output_audio.delta","event_id":"event_8xQ2","delta":"';
  const tail = '"}';
  const audioSize = Math.floor((messageSize - head.length - tail.length) / 4) * 3;
  return head + noise(audioSize).toString('base64') + tail;
}

let sink = 0;

// Runs `work` in growing batches until a batch takes at least `minSeconds`, a few times over, and
// returns the best rate: like Google Benchmark, it reports steady-state speed after warm-up.
function measure(work, bytesPerCall, minSeconds = 0.5, repetitions = 3) {
  let best = 0;
  for (let r = 0; r < repetitions; r++) {
    let calls = 1;
    for (;;) {
      const start = process.hrtime.bigint();
      for (let i = 0; i < calls; i++) work();
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      if (seconds >= minSeconds) {
        best = Math.max(best, (calls * bytesPerCall) / seconds);
        break;
      }
      calls *= seconds < minSeconds / 10 ? 10 : 2;
    }
  }
  return best;
}

const results = {};

for (const size of [4 << 10, 64 << 10, 1 << 20]) {
  const message = audioDeltaMessage(size);
  results[`parseAudioDelta/${size}`] = measure(() => {
    const event = JSON.parse(message);
    if (event.type !== 'session.output_audio.delta') throw new Error('not audio');
    sink += Buffer.from(event.delta, 'base64').length;
  }, Buffer.byteLength(message));
}

for (const size of [960, 4800]) {
  const chunk = noise(size);
  results[`buildAppendEvent/${size}`] = measure(() => {
    sink += JSON.stringify({ type: 'session.input_audio_buffer.append', audio: chunk.toString('base64') }).length;
  }, size);
}

const megabyte = noise(1 << 20);
const encoded = megabyte.toString('base64');
results[`base64Encode/${1 << 20}`] = measure(() => {
  sink += megabyte.toString('base64').length;
}, megabyte.length);
results[`base64Decode/${1 << 20}`] = measure(() => {
  sink += Buffer.from(encoded, 'base64').length;
}, megabyte.length);

if (sink === 0) throw new Error('nothing was measured');
process.stdout.write(JSON.stringify(results) + '\n');
