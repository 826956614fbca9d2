import flash.utils.ByteArray;

// CRC-32 as zlib's crc32 computes it, so a fetch line equals the stand-in's.
class Crc32 {
    static var table:Array<Int> = null;

    public static function of(bytes:ByteArray, offset:Int, length:Int):Int {
        if (table == null) {
            table = [];
            for (n in 0...256) {
                var c = n;
                for (k in 0...8) {
                    c = (c & 1) != 0 ? (0xEDB88320 ^ (c >>> 1)) : (c >>> 1);
                }
                table.push(c);
            }
        }
        var crc = 0xFFFFFFFF;
        for (i in offset...offset + length) {
            crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
        }
        return crc ^ 0xFFFFFFFF;
    }

    // Eight lower-case hex digits.
    public static function hex(value:Int):String {
        var digits = "0123456789abcdef";
        var out = "";
        for (i in 0...8) {
            out = digits.charAt(value & 0xF) + out;
            value = value >>> 4;
        }
        return out;
    }
}
