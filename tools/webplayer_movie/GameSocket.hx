import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.events.SecurityErrorEvent;
import flash.net.Socket;
import flash.utils.ByteArray;
import flash.utils.Endian;

// One connection to the local resource server, speaking the game protocol
// (docs/protocol.md) the way tools/game_client does: the client tag, the greeting, command
// 1 when addresses are given, then command 2 per path, each answer awaited before the
// next request. Reports one line per path in the stand-in's form, then calls done.
class GameSocket {
    static inline var CLIENT_TAG = "QXGC";
    static inline var GREETING = "QXRS";
    static inline var FRAME_MAGIC = 0xCCEECCFF;
    static inline var HEADER_SIZE = 8;
    static inline var COMMAND_SET_ADDRESSES = 1;
    static inline var COMMAND_FILE = 2;
    static inline var TAG2_MASK = 0x5A5A5A5A;
    static inline var TAG3 = 7;
    static inline var MAX_STRING_BYTES = 0xFFFF;
    // As the stand-in waits for each answer (and here also for the greeting).
    static inline var ANSWER_TIMEOUT_MS = 60000;

    var plan:MoviePlan;
    var log:String->Void;
    var done:Void->Void;
    var socket:Socket = null;
    var input = new ByteArray();
    var greeted = false;
    var next = 0; // index of the path being fetched
    var nextTag = 1;
    var timer:haxe.Timer = null;
    var finished = false;

    public function new(plan:MoviePlan, log:String->Void, done:Void->Void) {
        this.plan = plan;
        this.log = log;
        this.done = done;
        input.endian = Endian.LITTLE_ENDIAN;
    }

    public function start():Void {
        if (plan.fetch.length == 0) {
            finish();
            return;
        }
        if (plan.port == 0) {
            failRest("no valid connectPort");
            return;
        }
        socket = new Socket();
        socket.endian = Endian.LITTLE_ENDIAN;
        socket.addEventListener(Event.CONNECT, onConnect);
        socket.addEventListener(Event.CLOSE, function(_) failRest("socket closed"));
        socket.addEventListener(IOErrorEvent.IO_ERROR, function(e:IOErrorEvent) failRest("socket io-error " + e.text));
        socket.addEventListener(SecurityErrorEvent.SECURITY_ERROR,
            function(e:SecurityErrorEvent) failRest("socket security-error " + e.text));
        socket.addEventListener(ProgressEvent.SOCKET_DATA, onData);
        arm();
        log("socket connect 127.0.0.1:" + plan.port);
        socket.connect("127.0.0.1", plan.port);
    }

    function onConnect(_):Void {
        log("socket connected");
        socket.writeUTFBytes(CLIENT_TAG);
        socket.flush();
    }

    function onData(_):Void {
        if (finished) {
            return;
        }
        var at = size();
        input.position = at;
        socket.readBytes(input, at, socket.bytesAvailable);
        input.position = 0;
        if (!greeted) {
            if (size() < GREETING.length) {
                return;
            }
            if (input.readUTFBytes(GREETING.length) != GREETING) {
                failRest("socket wrong greeting");
                return;
            }
            greeted = true;
            compact();
            if (plan.localDir != null || plan.resourceBase != null) {
                var fields = new ByteArray();
                putString(fields, plan.localDir != null ? plan.localDir : "");
                putString(fields, plan.resourceBase != null ? plan.resourceBase : "");
                send(COMMAND_SET_ADDRESSES, fields);
            }
            request();
        }
        readAnswers();
    }

    // Sends command 2 for the current path, with tags and name as game_client's Fetch.
    function request():Void {
        var tag = nextTag++;
        var fields = new ByteArray();
        fields.endian = Endian.LITTLE_ENDIAN;
        fields.writeInt(tag);
        fields.writeInt(tag ^ TAG2_MASK);
        fields.writeInt(TAG3);
        putString(fields, "f" + tag);
        putString(fields, plan.fetch[next]);
        send(COMMAND_FILE, fields);
        arm();
    }

    function readAnswers():Void {
        while (!finished && left() >= HEADER_SIZE) {
            var start = input.position;
            if (input.readInt() != FRAME_MAGIC) {
                failRest("socket stream is not frames");
                return;
            }
            var length = input.readInt();
            if (length < 0) {
                failRest("socket stream is not frames");
                return;
            }
            if (left() < length) {
                input.position = start;
                break;
            }
            var end = pos() + length;
            if (length > 0 && input.readUnsignedByte() == COMMAND_FILE) {
                if (!takeAnswer(end)) {
                    failRest("socket answer is malformed");
                    return;
                }
            }
            input.position = end;
        }
        compact();
    }

    // One answer frame whose body ends at end; false when it does not parse.
    function takeAnswer(end:Int):Bool {
        if (end - pos() < 12) {
            return false;
        }
        var tag1 = input.readInt();
        var tag2 = input.readInt();
        input.readInt();
        var name = takeString(end);
        if (name == null || end - pos() < 5) {
            return false;
        }
        var failed = input.readUnsignedByte() != 0;
        var length = input.readInt();
        var ok = !failed && length >= 0 && end - pos() >= length;
        if (!failed && !ok) {
            return false;
        }
        var expected = nextTag - 1;
        if (tag1 != expected || tag2 != (expected ^ TAG2_MASK) || name != "f" + expected) {
            return true; // not the one awaited: requests go one at a time, so none is kept
        }
        var path = plan.fetch[next];
        if (ok) {
            log("fetch " + path + " ok " + length + " " + Crc32.hex(Crc32.of(input, input.position, length)));
        } else {
            log("fetch " + path + " failed");
        }
        next++;
        if (next < plan.fetch.length) {
            request();
        } else {
            finish();
        }
        return true;
    }

    function takeString(end:Int):String {
        if (end - pos() < 2) {
            return null;
        }
        var n:Int = input.readUnsignedShort();
        if (end - pos() < n + 1) {
            return null;
        }
        var text = input.readUTFBytes(n);
        input.position += 1;
        return text;
    }

    // ByteArray's sizes are uint; as Int they compare with the frame's fields plainly.
    inline function size():Int {
        return Std.int(input.length);
    }

    inline function pos():Int {
        return Std.int(input.position);
    }

    inline function left():Int {
        return size() - pos();
    }

    function compact():Void {
        if (input.position == 0) {
            return;
        }
        var rest = new ByteArray();
        rest.endian = Endian.LITTLE_ENDIAN;
        if (left() > 0) {
            rest.writeBytes(input, input.position, left());
        }
        rest.position = 0;
        input = rest;
    }

    static function putString(out:ByteArray, text:String):Void {
        var bytes = new ByteArray();
        bytes.writeUTFBytes(text);
        var n = bytes.length > MAX_STRING_BYTES ? MAX_STRING_BYTES : bytes.length;
        out.writeByte(n & 0xFF);
        out.writeByte(n >> 8);
        if (n > 0) {
            out.writeBytes(bytes, 0, n);
        }
        out.writeByte(0);
    }

    function send(command:Int, fields:ByteArray):Void {
        socket.writeInt(FRAME_MAGIC);
        socket.writeInt(fields.length + 1);
        socket.writeByte(command);
        socket.writeBytes(fields, 0, fields.length);
        socket.flush();
    }

    function arm():Void {
        if (timer != null) {
            timer.stop();
        }
        timer = haxe.Timer.delay(function() failRest("socket no answer within " + ANSWER_TIMEOUT_MS + " ms"),
            ANSWER_TIMEOUT_MS);
    }

    // After a lost answer the connection is out of step: every remaining path fails.
    function failRest(why:String):Void {
        if (finished) {
            return;
        }
        log(why);
        for (i in next...plan.fetch.length) {
            log("fetch " + plan.fetch[i] + " failed");
        }
        next = plan.fetch.length;
        finish();
    }

    function finish():Void {
        if (finished) {
            return;
        }
        finished = true;
        if (timer != null) {
            timer.stop();
            timer = null;
        }
        if (socket != null) {
            if (socket.connected) {
                socket.close();
            }
            socket = null;
        }
        done();
    }
}
