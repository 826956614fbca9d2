// The stand-in movie's language (docs/standin-controls.md, "The movie language"), read
// the same way here so that one parameter text drives both players.
class MoviePlan {
    public var port:Int = 0; // 0: no (valid) connectPort
    public var fetch:Array<String> = [];
    public var calls:Array<Array<String>> = [];
    // Command 1 is sent only when one of these is given, as tools/game_client does.
    public var localDir:Null<String> = null;
    public var resourceBase:Null<String> = null;

    public function new() {}

    public function hasWork():Bool {
        return fetch.length > 0 || calls.length > 0;
    }

    // A parameter text: key=value pairs split at '&', values percent-decoded after
    // splitting; unknown keys ignored, a later key wins.
    public static function fromText(text:String):MoviePlan {
        var plan = new MoviePlan();
        for (piece in split(text, "&", false)) {
            var eq = piece.indexOf("=");
            if (eq < 0) {
                plan.take(piece, "");
            } else {
                plan.take(piece.substr(0, eq), percentDecode(piece.substr(eq + 1)));
            }
        }
        return plan;
    }

    // flashVars arrive decoded by the player, so their values are taken as they are.
    public static function fromParameters(parameters:Dynamic):MoviePlan {
        var plan = new MoviePlan();
        for (key in ["connectPort", "fetch", "calls", "localDir", "resourceBase"]) {
            var value:Dynamic = Reflect.field(parameters, key);
            if (value != null) {
                plan.take(key, Std.string(value));
            }
        }
        return plan;
    }

    function take(key:String, value:String):Void {
        switch (key) {
            case "connectPort":
                port = parsePort(value);
            case "fetch":
                fetch = split(value, ",", false);
            case "calls":
                calls = [for (item in split(value, "|", false)) split(item, ",", true)];
            case "localDir":
                localDir = value;
            case "resourceBase":
                resourceBase = value;
            default:
        }
    }

    static function split(text:String, separator:String, keepEmpty:Bool):Array<String> {
        return [for (piece in text.split(separator)) if (keepEmpty || piece.length > 0) piece];
    }

    // A decimal port 1..65535 and nothing else; 0 otherwise.
    static function parsePort(text:String):Int {
        if (text.length == 0 || text.length > 5) {
            return 0;
        }
        for (i in 0...text.length) {
            var c = text.charCodeAt(i);
            if (c < "0".code || c > "9".code) {
                return 0;
            }
        }
        var port = Std.parseInt(text);
        return port != null && port >= 1 && port <= 65535 ? port : 0;
    }

    static function isHex(c:Int):Bool {
        return (c >= "0".code && c <= "9".code) || (c >= "a".code && c <= "f".code)
            || (c >= "A".code && c <= "F".code);
    }

    // %XX becomes its byte (the bytes are read back as UTF-8); a '%' without two hex
    // digits stays as it is.
    public static function percentDecode(text:String):String {
        var bytes = new flash.utils.ByteArray();
        var i = 0;
        while (i < text.length) {
            var c = text.charCodeAt(i);
            if (c == "%".code && i + 2 < text.length && isHex(text.charCodeAt(i + 1))
                    && isHex(text.charCodeAt(i + 2))) {
                bytes.writeByte(Std.parseInt("0x" + text.substr(i + 1, 2)));
                i += 3;
            } else {
                // A surrogate pair goes out whole, or its UTF-8 form would be lost.
                var n = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.length ? 2 : 1;
                bytes.writeUTFBytes(text.substr(i, n));
                i += n;
            }
        }
        bytes.position = 0;
        return bytes.readUTFBytes(bytes.length);
    }

    // The JsCallClient document the stand-in raises for the same fields.
    public static function jsCallClientDocument(fields:Array<String>):String {
        var doc = "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>";
        for (field in fields) {
            doc += "<string>" + xmlEscape(field) + "</string>";
        }
        return doc + "</arguments></invoke>";
    }

    static function xmlEscape(text:String):String {
        return text.split("&").join("&amp;").split("<").join("&lt;").split(">").join("&gt;")
            .split("\"").join("&quot;");
    }
}
