// The tracking script in a mock viewer: the document's URL, fields, form
// submissions, timers and clock. The script runs in the form pdftracker
// stores, lines ended by a carriage return.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const source = fs.readFileSync(path.join(__dirname, '..', 'tracking.js'), 'latin1');
const stored = source.replace(/\r?\n/g, '\r');

const kFields = ['aicc_url', 'aicc_sid', 'session_id', 'command', 'version', 'aicc_data',
  'meetrixresponse', 'isfdf'];

// A viewer with a clock the test moves; timers fire as the clock passes them.
function openDocument({ url, pages }) {
  const viewer = { now: 0, timers: [], nextTimer: 1, posts: [] };
  const fields = {};
  for (const name of kFields) fields[name] = { value: '' };
  const clock = () => viewer.now;
  class ViewerDate extends Date {
    constructor(...args) {
      if (args.length) super(...args);
      else super(clock());
    }
    static now() { return clock(); }
  }
  const app = {
    setTimeOut(expr, ms) { return addTimer(expr, ms, false); },
    setInterval(expr, ms) { return addTimer(expr, ms, true); },
    clearTimeOut(timer) { removeTimer(timer); },
    clearInterval(timer) { removeTimer(timer); },
  };
  const doc = {
    URL: url,
    numPages: pages,
    pageNum: -1,
    app,
    Date: ViewerDate,
    getField(name) { return fields[name] || null; },
    submitForm(spec) {
      const values = {};
      for (const name of spec.aFields) values[name] = fields[name].value;
      viewer.posts.push({ url: spec.cURL, as: spec.cSubmitAs, names: Array.from(spec.aFields),
        values });
    },
  };
  const context = vm.createContext(doc);
  function addTimer(expr, ms, repeat) {
    const timer = { id: viewer.nextTimer++, expr, ms, due: viewer.now + ms, repeat };
    viewer.timers.push(timer);
    return timer;
  }
  function removeTimer(timer) {
    viewer.timers = viewer.timers.filter((t) => t !== timer);
  }
  viewer.fields = fields;
  viewer.doc = doc;
  viewer.run = (code) => vm.runInContext(code, context);
  // Moves the clock, firing each timer in time order.
  viewer.advance = (ms) => {
    const end = viewer.now + ms;
    for (;;) {
      const next = viewer.timers.filter((t) => t.due <= end).sort((a, b) => a.due - b.due)[0];
      if (!next) break;
      viewer.now = next.due;
      if (next.repeat) next.due += next.ms;
      else removeTimer(next);
      viewer.run(next.expr);
    }
    viewer.now = end;
  };
  // The system's answer to the request in progress.
  viewer.answer = (text) => {
    fields.meetrixresponse.value = text;
    viewer.advance(100);
  };
  vm.runInContext(stored, context, { filename: 'tracking.js' });
  return viewer;
}

const kUrl = 'http://lms.example/course/doc.pdf?AICC_URL=http%3A%2F%2Flms.example%2Fhacp&aicc_sid=42&x=1';
const kTracking = 'http://lms.example/hacp#FDF';

test('start-up reads the URL parameters and asks for the parameters', () => {
  const v = openDocument({ url: kUrl, pages: 3 });
  assert.strictEqual(v.fields.aicc_url.value, kTracking);
  assert.strictEqual(v.fields.aicc_sid.value, '42');
  assert.strictEqual(v.fields.session_id.value, '42');
  assert.strictEqual(v.fields.version.value, '2.0');
  assert.strictEqual(v.fields.isfdf.value, 'true');
  assert.strictEqual(v.posts.length, 1);
  assert.deepStrictEqual(v.posts[0], {
    url: kTracking,
    as: 'HTML',
    names: ['command', 'version', 'session_id', 'aicc_data', 'isfdf'],
    values: { command: 'getParam', version: '2.0', session_id: '42', aicc_data: '\r\n',
      isfdf: 'true' },
  });
  assert.strictEqual(v.run('trackingEnabled'), true);
});

test('URL parameters: where they are found and where values end', () => {
  const cases = [
    // [url, name, value]
    ['x.pdf?aicc_url=a%20b', 'aicc_url', 'a b'],
    ['x.pdf?AICC_SID=42&aicc_url=u', 'aicc_sid', '42'],
    ['x.pdf?aicc_sid=&aicc_url=u', 'aicc_sid', '&aicc_url=u'],
    ['x.pdf?other=1', 'aicc_sid', ''],
    ['x.pdf#aicc_sid=7', 'aicc_sid', '7'],
  ];
  const v = openDocument({ url: 'x.pdf', pages: 1 });
  for (const [url, name, value] of cases) {
    assert.strictEqual(v.run(`urlParameter(${JSON.stringify(url)}, "${name}")`), value, url);
  }
});

test('a missing parameter disables tracking: nothing is posted', () => {
  for (const url of ['doc.pdf?aicc_url=http%3A%2F%2Fh', 'doc.pdf?aicc_sid=42', 'doc.pdf']) {
    const v = openDocument({ url, pages: 2 });
    assert.strictEqual(v.run('error'), -1, url);
    assert.strictEqual(v.run('errorText'), 'Tracking URL or SID is not available');
    assert.strictEqual(v.run('trackingEnabled'), false);
    v.run('sendPageView(1)');
    v.advance(60000);
    assert.strictEqual(v.posts.length, 0, url);
    assert.strictEqual(v.run('pageArray.join()'), '-1,1');
    // The waiting putParam passes through the queue after its full time-out.
    assert.strictEqual(v.run('requestQueue.length'), 0);
  }
});

test('viewing every page of a short document completes it', () => {
  const v = openDocument({ url: kUrl, pages: 3 });
  v.answer('error=0\r');
  v.now = 3723000;
  for (const page of [0, 1, 2]) v.run(`sendPageView(${page})`);
  v.answer('error=0\r');
  const put = v.posts.at(-1);
  assert.strictEqual(put.values.aicc_data,
    '[CORE]\r\nlesson_location=2\r\nlesson_status=completed\r\ntime=01:02:03\r\n' +
    '[CORE_LESSON]\r\npageString=ca\r\npageLast=2\r\n');
  assert.strictEqual(v.run('pageString'), 'ca');
  assert.strictEqual(v.run('lessonStatus'), 'completed');
});

test('page strings: encoding and decoding', () => {
  const v = openDocument({ url: 'x.pdf', pages: 1 });
  const cases = [
    // [page array, page string]
    [[1, 1, 1], 'ca'],
    [[-1, -1], '1a0'],
    [[-1, -1, -1, -1], '1ca0'],
    [[1, -1, 0], 'ab00'],
    [Array(8).fill(1), 'g'],
    [[], ''],
  ];
  for (const [pages, text] of cases) {
    assert.strictEqual(v.run(`encodePageArray(${JSON.stringify(pages)})`), text);
    assert.deepStrictEqual(Array.from(v.run(`decodePageString("${text}")`)), pages);
  }
  assert.deepStrictEqual(Array.from(v.run('decodePageString("a11b")')), [1, -1]);
});

test('session time: rounded seconds, two digits, hours modulo 24', () => {
  const v = openDocument({ url: 'x.pdf', pages: 1 });
  for (const [ms, text] of [[0, '00:00:00'], [1499, '00:00:01'], [59500, '00:01:00'],
    [(25 * 3600 + 61) * 1000, '01:01:01']]) {
    v.now = ms;
    assert.strictEqual(v.run('sessionTime()'), text);
  }
});

test('a page view posts its interaction record and the tracking data', () => {
  const v = openDocument({ url: kUrl, pages: 9 });
  v.answer('pageLast=0\r');
  v.run('sendPageView(5)');
  // The record does not wait; the tracking data waits for its answer.
  assert.deepStrictEqual(v.posts.map((p) => p.values.command),
    ['getParam', 'putInteractions', 'putParam']);
  assert.strictEqual(v.posts[1].values.aicc_data,
    '"course_id","student_id","date","time","interaction_id","objective_id",' +
    '"type_interaction","correct_response","student_response","result","weighting",' +
    '"latency"\r\n' +
    '"0","0","06/25/2007","00:00:00","glimra-slide-5","0","slide-view","5","5",' +
    '"correct","1","00:00:00"\r\n');
  assert.strictEqual(v.run('lessonLocation'), '5');
  assert.strictEqual(v.run('queueBusy'), true);
});

test('two quick page views queue one putParam behind the one in progress', () => {
  const v = openDocument({ url: kUrl, pages: 4 });
  v.answer('pageLast=0\r');
  v.run('sendPageView(0)');
  v.run('sendPageView(1)');
  v.run('sendPageView(2)');
  assert.deepStrictEqual(Array.from(v.run('requestQueue.map(function (r) { return r.method; })')),
    ['putParam', 'putInteractions', 'putParam', 'putInteractions']);
  v.answer('error=0\r');
  const sent = v.posts.map((p) => p.values.command);
  assert.deepStrictEqual(sent, ['getParam', 'putInteractions', 'putParam', 'putInteractions',
    'putParam']);
  // Built when sent: it carries all three views.
  assert.match(v.posts[4].values.aicc_data, /pageString=cab\r\n/);
});

test('a 200-page document stops sending interaction records at 160 pages', () => {
  const v = openDocument({ url: kUrl, pages: 200 });
  v.answer('pageLast=0\r');
  for (let page = 0; page < 170; page++) {
    v.run(`sendPageView(${page})`);
    v.run(`sendPageView(${page})`);
    v.answer('error=0\r');
  }
  const records = v.posts.filter((p) => p.values.command === 'putInteractions')
    .map((p) => Number(/glimra-slide-(\d+)/.exec(p.values.aicc_data)[1]));
  // The view that reaches the limit sends none, nor do the ones after it.
  assert.strictEqual(v.run('pagesSent'), 170);
  assert.deepStrictEqual(Array.from(new Set(records)), [...Array(159).keys()]);
  // The tracking data still goes.
  const last = v.posts.at(-1);
  assert.strictEqual(last.values.command, 'putParam');
  assert.match(last.values.aicc_data, /lesson_location=169\r\n/);
});

test('answers: page changes and the values they set', () => {
  const cases = [
    // [answer to getParam, page shown]
    ['error=0\rlesson_status=incomplete\r', 0],
    ['pageLast=7\r', 7],
    ['pageLast=7=junk\rscore=80\r', 7],
  ];
  for (const [answer, page] of cases) {
    const v = openDocument({ url: kUrl, pages: 10 });
    v.answer(answer);
    assert.strictEqual(v.doc.pageNum, page, answer);
    assert.strictEqual(v.fields.meetrixresponse.value, '');
    assert.strictEqual(v.run('queueBusy'), false);
  }
  const v = openDocument({ url: kUrl, pages: 3 });
  v.answer('error_text=ok\rlesson_location=2\rtime=00:10:00\rpageString=ca\rscore=90\r');
  assert.strictEqual(v.run('errorText'), 'ok');
  assert.strictEqual(v.run('lessonLocation'), '2');
  assert.strictEqual(v.run('time'), '00:10:00');
  assert.strictEqual(v.run('score'), '90');
  assert.strictEqual(v.run('pageArray.join()'), '1,1,1');
  // A putParam answer without pageLast shows no page.
  v.run('sendPageView(0)');
  v.doc.pageNum = 2;
  v.answer('error=0\r');
  assert.strictEqual(v.doc.pageNum, 2);
});

test('pageString answers set the pages sent of a long document', () => {
  const v = openDocument({ url: kUrl, pages: 200 });
  v.answer('pageString=\r');
  assert.strictEqual(v.run('pagesSent'), 0);
  v.run('sendPageView(3)');
  v.answer('pageString=ca\r');
  assert.strictEqual(v.run('pagesSent'), 3);
  const w = openDocument({ url: kUrl, pages: 3 });
  w.answer('pageArray=1,-1,1\r');
  assert.strictEqual(w.run('pageArray.join()'), '1,-1,1');
  assert.strictEqual(w.run('currentLessonStatus()'), 'incomplete');
  assert.strictEqual(w.doc.pageNum, 0);
});

test('an unanswered request is dropped after 15 s, without a retry', () => {
  const v = openDocument({ url: kUrl, pages: 2 });
  v.run('sendPageView(1)');
  v.advance(14900);
  assert.strictEqual(v.posts.length, 1);
  v.advance(100);
  assert.deepStrictEqual(v.posts.map((p) => p.values.command),
    ['getParam', 'putInteractions', 'putParam']);
  v.advance(15000);
  assert.strictEqual(v.posts.length, 3);
  assert.strictEqual(v.run('requestQueue.length'), 0);
  assert.strictEqual(v.timers.length, 0);
  // The page shown is left as it was: only an answer moves it.
  assert.strictEqual(v.doc.pageNum, -1);
});

test('the stored script is plain ASCII with carriage returns only', () => {
  assert.ok(/^[\x20-\x7e\r]*$/.test(stored));
  assert.ok(stored.length > 256);
});
