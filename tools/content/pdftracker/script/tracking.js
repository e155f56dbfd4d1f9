// Meetrix AICC tracking: reports the pages a learner views to the learning-
// management system that opened this document, over AICC HACP (getParam,
// putParam, putInteractions), by submitting the document's hidden fields.
// The system answers into the hidden field "meetrixresponse".
//
// Stored as document-level JavaScript by pdftracker; every page's open
// action calls sendPageView(this.pageNum).

var meetrixDoc = this;

var trackingEnabled = false;
var trackingUrl = "";
var sessionId = "";
var trackingVersion = "2.0";
var fdfFlag = "true";
var startTime = new Date().getTime();
var error = 0;
var errorText = "none";
var lessonLocation = "";
var lessonStatus = "";
var score = "";
var time = "";
var pageCount = meetrixDoc.numPages;
var pageArray = [];
var pageString = "";
var pageLast = 0;
var pageLimit = 160;
var pagesSent = 0;
var requestQueue = [];
var queueBusy = false;
var answerTimeout = 15000;
var pollInterval = 100;
var answerTimer = null;
var pollTimer = null;

// The pair codes of a page entry, and the replacements that shorten the
// page string, applied in this order.
var pagePairs = { "1": "01", "-1": "10", "0": "00" };
var pageShortening = [
  ["01", "a"], ["10", "b"], ["aa", "c"], ["bb", "d"], ["cc", "e"], ["dd", "f"],
  ["ee", "g"], ["ff", "h"], ["gg", "i"], ["hh", "j"], ["ii", "k"], ["jj", "l"],
  ["kk", "m"], ["ll", "n"], ["mm", "o"], ["nn", "p"], ["oo", "q"], ["pp", "r"]
];

function replaceAll(text, from, to) {
  return text.split(from).join(to);
}

// The value of a parameter of the document's URL: found anywhere in the
// lowercased URL, taken from the URL as written, up to the end or to the
// first "&" that is not the value's first character.
function urlParameter(url, name) {
  var at = url.toLowerCase().indexOf(name.toLowerCase());
  if (at < 0) return "";
  var start = at + name.length + 1;
  var end = url.indexOf("&", start + 1);
  if (end < 0) end = url.length;
  return unescape(url.substring(start, end));
}

function field(name) {
  return meetrixDoc.getField(name);
}

function setField(name, value) {
  var f = field(name);
  if (f) f.value = value;
}

function fieldText(name) {
  var f = field(name);
  return f && f.value !== null && f.value !== undefined ? String(f.value) : "";
}

function twoDigits(n) {
  var text = String(n);
  return text.length < 2 ? "0" + text : text;
}

function sessionTime() {
  var seconds = Math.round((new Date().getTime() - startTime) / 1000);
  var hours = Math.floor(seconds / 3600) % 24;
  var minutes = Math.floor(seconds / 60) % 60;
  return twoDigits(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(seconds % 60);
}

function currentLessonStatus() {
  for (var i = 0; i < pageArray.length; i++) {
    if (!(pageArray[i] >= 1)) return "incomplete";
  }
  return "completed";
}

function encodePageArray(pages) {
  var text = "";
  for (var i = 0; i < pages.length; i++) {
    var pair = pagePairs[String(pages[i])];
    text += pair ? pair : "00";
  }
  for (var j = 0; j < pageShortening.length; j++) {
    text = replaceAll(text, pageShortening[j][0], pageShortening[j][1]);
  }
  return text;
}

function decodePageString(text) {
  for (var j = pageShortening.length - 1; j >= 0; j--) {
    text = replaceAll(text, pageShortening[j][1], pageShortening[j][0]);
  }
  var pages = [];
  for (var i = 0; i + 1 < text.length; i += 2) {
    var pair = text.substring(i, i + 2);
    if (pair == "01") pages.push(1);
    else if (pair == "10") pages.push(-1);
    else if (pair == "00") pages.push(0);
  }
  return pages;
}

function trackingData() {
  lessonStatus = currentLessonStatus();
  pageString = encodePageArray(pageArray);
  return "[CORE]\r\n" +
      "lesson_location=" + lessonLocation + "\r\n" +
      "lesson_status=" + lessonStatus + "\r\n" +
      "time=" + sessionTime() + "\r\n" +
      "[CORE_LESSON]\r\n" +
      "pageString=" + pageString + "\r\n" +
      "pageLast=" + lessonLocation + "\r\n";
}

function interactionRecord(page) {
  var n = '"' + page + '"';
  return '"course_id","student_id","date","time","interaction_id","objective_id",' +
      '"type_interaction","correct_response","student_response","result","weighting",' +
      '"latency"\r\n' +
      '"0","0","06/25/2007","00:00:00","glimra-slide-' + page + '","0","slide-view",' +
      n + "," + n + ',"correct","1","00:00:00"\r\n';
}

function bigDocument() {
  return pageCount >= pageLimit;
}

function markPageViewed(page) {
  if (bigDocument() && pageArray[page] != 1) pagesSent++;
  pageArray[page] = 1;
  lessonLocation = String(page);
}

// Request queue -------------------------------------------------------------

function postRequest(item) {
  if (!trackingEnabled && item.method != "getParam") return;
  setField("command", item.command);
  setField("aicc_data", item.method == "putParam" ? trackingData() : item.data);
  setField("isfdf", fdfFlag);
  meetrixDoc.submitForm({
    cURL: trackingUrl,
    cSubmitAs: "HTML",
    aFields: ["command", "version", "session_id", "aicc_data", "isfdf"]
  });
}

function addRequest(method, data, wait) {
  requestQueue.push({ method: method, command: method, data: data, wait: wait });
  checkQueue();
}

function checkQueue() {
  if (queueBusy || requestQueue.length == 0) return;
  queueBusy = true;
  setField("meetrixresponse", "");
  var item = requestQueue[0];
  postRequest(item);
  if (item.wait === false) {
    dropRequest();
    return;
  }
  answerTimer = app.setTimeOut("dropRequest()", answerTimeout);
  pollTimer = app.setInterval("pollAnswer()", pollInterval);
}

function dropRequest() {
  if (answerTimer) app.clearTimeOut(answerTimer);
  if (pollTimer) app.clearInterval(pollTimer);
  answerTimer = null;
  pollTimer = null;
  setField("meetrixresponse", "");
  requestQueue.shift();
  queueBusy = false;
  checkQueue();
}

function showPage(page) {
  meetrixDoc.pageNum = Number(page);
}

function pollAnswer() {
  var answer = fieldText("meetrixresponse");
  if (answer == "") return;
  if (pollTimer) app.clearInterval(pollTimer);
  pollTimer = null;
  setField("meetrixresponse", "");
  var pageChange = false;
  var gotPageLast = false;
  var lines = answer.split("\r");
  for (var i = 0; i < lines.length; i++) {
    var parts = lines[i].split("=");
    if (parts.length < 2) continue;
    var key = parts[0];
    var value = parts[1];
    if (key == "pageLast") {
      pageChange = true;
      gotPageLast = true;
      pageLast = value;
    } else if (key == "pageArray") {
      pageArray = value.split(",");
    } else if (key == "error") {
      error = value;
    } else if (key == "error_text") {
      errorText = value;
    } else if (key == "lesson_location") {
      lessonLocation = value;
    } else if (key == "lesson_status") {
      lessonStatus = value;
    } else if (key == "score") {
      score = value;
    } else if (key == "time") {
      time = value;
    } else if (key == "pageString") {
      pageString = value;
      pageArray = decodePageString(value);
      if (bigDocument()) {
        pagesSent = 0;
        for (var p = 0; p < pageArray.length; p++) {
          if (pageArray[p] == 1) pagesSent++;
        }
      }
    }
  }
  if (requestQueue.length > 0 && requestQueue[0].method == "getParam" && !gotPageLast) {
    pageLast = 0;
    pageChange = true;
  }
  if (pageChange) showPage(pageLast);
  dropRequest();
}

// Tracking data is built when it is sent, so one putParam waiting behind
// the request in progress carries every view made meanwhile.
function queueTrackingData() {
  for (var i = queueBusy ? 1 : 0; i < requestQueue.length; i++) {
    if (requestQueue[i].method == "putParam") return;
  }
  addRequest("putParam", "", true);
}

function queueInteraction(page) {
  if (bigDocument() && pagesSent >= pageLimit) return;
  addRequest("putInteractions", interactionRecord(page), false);
}

function sendPageView(page) {
  markPageViewed(page);
  queueInteraction(page);
  queueTrackingData();
}

// Start-up ------------------------------------------------------------------

(function startTracking() {
  for (var i = 0; i < pageCount; i++) pageArray.push(-1);
  var url = String(meetrixDoc.URL);
  var aiccUrl = urlParameter(url, "aicc_url");
  sessionId = urlParameter(url, "aicc_sid");
  if (aiccUrl == "" || sessionId == "") {
    error = -1;
    errorText = "Tracking URL or SID is not available";
    return;
  }
  trackingUrl = aiccUrl + "#FDF";
  setField("aicc_url", trackingUrl);
  setField("aicc_sid", sessionId);
  setField("session_id", sessionId);
  setField("version", trackingVersion);
  setField("isfdf", fdfFlag);
  addRequest("getParam", "\r\n", true);
  trackingEnabled = error == 0;
})();
