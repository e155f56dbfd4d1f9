package org.apache.log.output.os.windows;

/** The logging toolkit's event-log target, reduced to its natives. */
public class JournalSink {
    public native int registerEventSource(String server, String source);

    public native void reportEvent(int handle, String message, int priority);

    public native int deregisterEventSource(int handle);
}
