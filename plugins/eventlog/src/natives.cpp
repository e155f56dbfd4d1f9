// The JNI natives of the Java logging toolkit's event-log target.

#include <jni.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "event_log.h"

#define JOURNAL_EXPORT extern "C" __attribute__((visibility("default"))) JNIEXPORT

namespace {

using meetrix::eventlog::DeregisterSource;
using meetrix::eventlog::RegisterSource;
using meetrix::eventlog::ReportEvent;
using meetrix::eventlog::SetUpEventSource;
using meetrix::eventlog::SourceNameProblem;

// Cached for the life of the library. Two threads that race here look the
// same values up twice; the loser drops its extra reference.
std::atomic<jmethodID> g_get_bytes{nullptr};
std::atomic<jobject> g_utf8{nullptr};

// String.getBytes(StandardCharsets.UTF_8), or false with a Java exception
// pending.
bool LookUpGetBytes(JNIEnv* env, jmethodID* method, jobject* charset) {
  *method = g_get_bytes.load();
  *charset = g_utf8.load();
  if (*method != nullptr && *charset != nullptr) return true;

  jclass string_class = env->FindClass("java/lang/String");
  if (string_class == nullptr) return false;
  jmethodID found = env->GetMethodID(string_class, "getBytes", "(Ljava/nio/charset/Charset;)[B");
  env->DeleteLocalRef(string_class);
  if (found == nullptr) return false;

  jclass charsets = env->FindClass("java/nio/charset/StandardCharsets");
  if (charsets == nullptr) return false;
  jfieldID field = env->GetStaticFieldID(charsets, "UTF_8", "Ljava/nio/charset/Charset;");
  jobject local = field != nullptr ? env->GetStaticObjectField(charsets, field) : nullptr;
  env->DeleteLocalRef(charsets);
  if (local == nullptr) return false;
  jobject global = env->NewGlobalRef(local);
  env->DeleteLocalRef(local);
  if (global == nullptr) return false;

  jobject expected = nullptr;
  if (!g_utf8.compare_exchange_strong(expected, global)) env->DeleteGlobalRef(global);
  g_get_bytes.store(found);
  *method = found;
  *charset = g_utf8.load();
  return true;
}

// The string's text as UTF-8. Nothing for a null string, or when the
// conversion failed and left a Java exception pending for the caller.
std::optional<std::string> ConvertJavaString(JNIEnv* env, jstring text) {
  if (text == nullptr) return std::nullopt;
  jmethodID get_bytes = nullptr;
  jobject utf8 = nullptr;
  if (!LookUpGetBytes(env, &get_bytes, &utf8)) return std::nullopt;
  auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(text, get_bytes, utf8));
  if (env->ExceptionCheck()) {
    if (bytes != nullptr) env->DeleteLocalRef(bytes);
    return std::nullopt;
  }
  if (bytes == nullptr) return std::string();
  const jsize length = env->GetArrayLength(bytes);
  std::string converted(static_cast<size_t>(length), '\0');
  env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(converted.data()));
  env->DeleteLocalRef(bytes);
  return converted;
}

// C++ failures never cross into the virtual machine.
template <typename Result, typename Body>
Result Guard(JNIEnv* env, Result failed, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    if (!env->ExceptionCheck()) {
      jclass oom = env->FindClass("java/lang/OutOfMemoryError");
      if (oom != nullptr) env->ThrowNew(oom, nullptr);
    }
  } catch (const std::exception& e) {
    if (!env->ExceptionCheck()) {
      jclass error = env->FindClass("java/lang/RuntimeException");
      if (error != nullptr) env->ThrowNew(error, (std::string("JournalSink: ") + e.what()).c_str());
    }
  }
  return failed;
}

std::string Printable(const std::string& name) {
  std::string out;
  for (unsigned char c : name.substr(0, 60)) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return name.size() > 60 ? out + "..." : out;
}

}  // namespace

// The server name is not used: sources are always local.
JOURNAL_EXPORT jint JNICALL Java_org_apache_log_output_os_windows_JournalSink_registerEventSource(
    JNIEnv* env, jobject, jstring /*server*/, jstring source) {
  return Guard<jint>(env, 0, [&]() -> jint {
    const std::optional<std::string> name = ConvertJavaString(env, source);
    if (!name) return 0;
    if (auto problem = SourceNameProblem(*name)) {
      std::fprintf(stderr, "JournalSink: event source name \"%s\" refused: it %s\n",
                   Printable(*name).c_str(), problem->c_str());
      return 0;
    }
    SetUpEventSource(*name);
    return RegisterSource(*name);
  });
}

JOURNAL_EXPORT void JNICALL Java_org_apache_log_output_os_windows_JournalSink_reportEvent(
    JNIEnv* env, jobject, jint handle, jstring message, jint priority) {
  Guard<int>(env, 0, [&]() -> int {
    // A null message, or one that could not be converted, is reported empty.
    const std::string text = ConvertJavaString(env, message).value_or(std::string());
    ReportEvent(handle, text, priority);
    return 0;
  });
}

JOURNAL_EXPORT jint JNICALL Java_org_apache_log_output_os_windows_JournalSink_deregisterEventSource(
    JNIEnv* env, jobject, jint handle) {
  return Guard<jint>(env, 0, [&]() -> jint { return DeregisterSource(handle) ? 1 : 0; });
}
