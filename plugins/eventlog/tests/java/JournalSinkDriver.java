import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import org.apache.log.output.os.windows.JournalSink;

/**
 * Loads the library named by the first argument and calls its natives, one
 * call per line of standard input (UTF-8, fields separated by tabs):
 *   register SOURCE            prints "handle N"
 *   report HANDLE PRIORITY MESSAGE
 *   deregister HANDLE          prints "deregistered N"
 *   threads N M                N threads each register "WorkerI", report M
 *                              events and deregister; prints "threads N"
 *                              with the number of distinct handles seen
 * "<null>" stands for a null string, "last" for the last handle registered,
 * and "\n" in a message for a line feed.
 */
public class JournalSinkDriver {
    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        JournalSink sink = new JournalSink();
        BufferedReader in =
            new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        int last = 0;
        for (String line; (line = in.readLine()) != null; ) {
            String[] f = line.split("\t", -1);
            try {
                switch (f[0]) {
                    case "register":
                        last = sink.registerEventSource(null, text(f[1]));
                        System.out.println("handle " + last);
                        break;
                    case "report":
                        sink.reportEvent(handle(f[1], last), text(f[3]), Integer.parseInt(f[2]));
                        break;
                    case "deregister":
                        System.out.println("deregistered " + sink.deregisterEventSource(handle(f[1], last)));
                        break;
                    case "threads":
                        System.out.println("threads " + runThreads(sink, Integer.parseInt(f[1]), Integer.parseInt(f[2])));
                        break;
                    default:
                        throw new IllegalArgumentException(f[0]);
                }
            } catch (RuntimeException e) {
                System.out.println("exception " + e);
            }
        }
    }

    private static int runThreads(JournalSink sink, int count, int events) throws InterruptedException {
        int[] handles = new int[count];
        Thread[] threads = new Thread[count];
        for (int i = 0; i < count; i++) {
            final int index = i;
            threads[i] = new Thread(() -> {
                int handle = sink.registerEventSource(null, "Worker" + index);
                handles[index] = handle;
                for (int e = 0; e < events; e++) sink.reportEvent(handle, "event " + e, 15);
            });
            threads[i].start();
        }
        for (Thread t : threads) t.join();
        java.util.Set<Integer> distinct = new java.util.HashSet<>();
        for (int h : handles) if (h > 0) distinct.add(h);
        for (int h : handles) sink.deregisterEventSource(h);
        return distinct.size();
    }

    private static String text(String field) {
        return field.equals("<null>") ? null : field.replace("\\n", "\n");
    }

    private static int handle(String field, int last) {
        return field.equals("last") ? last : Integer.parseInt(field);
    }
}
