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
                    default:
                        throw new IllegalArgumentException(f[0]);
                }
            } catch (RuntimeException e) {
                System.out.println("exception " + e);
            }
        }
    }

    private static String text(String field) {
        return field.equals("<null>") ? null : field.replace("\\n", "\n");
    }

    private static int handle(String field, int last) {
        return field.equals("last") ? last : Integer.parseInt(field);
    }
}
