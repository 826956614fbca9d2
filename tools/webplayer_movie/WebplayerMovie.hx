import flash.display.Shape;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.KeyboardEvent;
import flash.external.ExternalInterface;
import flash.net.SharedObject;
import flash.text.TextField;
import flash.text.TextFormat;

// The test movie of the web player route: an AS3 movie that speaks the stand-in movie's
// language (connectPort, fetch, calls) from its flashVars and from _InitGameParams,
// fetches through flash.net.Socket and reports each step as a console line
// "[movie] <event>" that the page's console carries to the tests. It draws a frame,
// a moving bar and its newest lines, so a screenshot shows that the player runs.
// It counts its starts in a SharedObject (a save that must outlive the player) and
// reports every key it is given.
class WebplayerMovie extends Sprite {
    static inline var LOG_PREFIX = "[movie] ";
    static inline var WIDTH = 640;
    static inline var HEIGHT = 480;
    static inline var LINES_SHOWN = 14;

    var plans:Array<MoviePlan> = [];
    var running = false;
    var bar:Shape;
    var frame = 0;
    var text:TextField;
    var lines:Array<String> = [];

    static function main() {
        flash.Lib.current.addChild(new WebplayerMovie());
    }

    public function new() {
        super();
        draw();
        addEventListener(Event.ENTER_FRAME, onFrame);
        if (ExternalInterface.available) {
            ExternalInterface.addCallback("_InitGameParams", onInitGameParams);
            log("ready");
        } else {
            show("no ExternalInterface: nothing can reach the page");
        }
        countStart();
        flash.Lib.current.stage.addEventListener(KeyboardEvent.KEY_DOWN, onKey);
        var fromFlashVars = MoviePlan.fromParameters(flash.Lib.current.loaderInfo.parameters);
        if (fromFlashVars.hasWork()) {
            log("flashvars");
            enqueue(fromFlashVars);
        }
    }

    // "save read starts=<n>" (0 when no save was found), then the count one higher is
    // written and flushed: "save written starts=<n+1>" or "save failed <why>".
    function countStart():Void {
        try {
            var save = SharedObject.getLocal("webplayer_test");
            var before:Int = save.data.starts == null ? 0 : Std.int(save.data.starts);
            log("save read starts=" + before);
            save.data.starts = before + 1;
            var result = save.flush();
            log("save written starts=" + (before + 1) + " " + result);
        } catch (e:Dynamic) {
            log("save failed " + Std.string(e));
        }
    }

    function onKey(e:KeyboardEvent):Void {
        log("key " + e.keyCode + " char " + e.charCode);
    }

    function onInitGameParams(parameterText:Dynamic):Void {
        var textIn:String = parameterText == null ? "" : Std.string(parameterText);
        log("init " + textIn);
        enqueue(MoviePlan.fromText(textIn));
    }

    // Plans run one after another, and never inside the page's call: the calls they
    // raise reach the page afterwards, as the stand-in raises them after CallFunction.
    function enqueue(plan:MoviePlan):Void {
        plans.push(plan);
        if (!running) {
            running = true;
            haxe.Timer.delay(runNext, 0);
        }
    }

    function runNext():Void {
        var plan = plans.shift();
        if (plan == null) {
            running = false;
            return;
        }
        new GameSocket(plan, log, function() {
            raiseCalls(plan);
            haxe.Timer.delay(runNext, 0);
        }).start();
    }

    function raiseCalls(plan:MoviePlan):Void {
        for (fields in plan.calls) {
            log("raise JsCallClient " + MoviePlan.jsCallClientDocument(fields));
            if (ExternalInterface.available) {
                callPage(fields);
            }
        }
    }

    // ExternalInterface.call through apply() never reaches the page in Ruffle 0.6.0, so
    // the fields go as plain arguments; the bridge reads at most eight values anyway.
    static function callPage(f:Array<String>):Void {
        var n = "JsCallClient";
        switch (f.length) {
            case 0: ExternalInterface.call(n);
            case 1: ExternalInterface.call(n, f[0]);
            case 2: ExternalInterface.call(n, f[0], f[1]);
            case 3: ExternalInterface.call(n, f[0], f[1], f[2]);
            case 4: ExternalInterface.call(n, f[0], f[1], f[2], f[3]);
            case 5: ExternalInterface.call(n, f[0], f[1], f[2], f[3], f[4]);
            case 6: ExternalInterface.call(n, f[0], f[1], f[2], f[3], f[4], f[5]);
            case 7: ExternalInterface.call(n, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
            default: ExternalInterface.call(n, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
        }
    }

    function log(line:String):Void {
        line = line.split("\r").join("\\r").split("\n").join("\\n");
        show(line);
        if (ExternalInterface.available) {
            ExternalInterface.call("console.log", LOG_PREFIX + line);
        }
    }

    function show(line:String):Void {
        lines.push(line);
        while (lines.length > LINES_SHOWN) {
            lines.shift();
        }
        text.text = "Web player test movie\n" + lines.join("\n");
    }

    function draw():Void {
        var g = graphics;
        g.beginFill(0x2E7D32);
        g.drawRect(0, 0, WIDTH, 64);
        g.endFill();
        g.beginFill(0xF9A825);
        g.drawRect(24, 88, 200, 120);
        g.endFill();
        g.beginFill(0x1565C0);
        g.drawCircle(WIDTH - 120, 148, 60);
        g.endFill();
        bar = new Shape();
        bar.graphics.beginFill(0xE53935);
        bar.graphics.drawRect(0, 0, 80, 16);
        bar.graphics.endFill();
        bar.y = HEIGHT - 32;
        addChild(bar);
        text = new TextField();
        text.defaultTextFormat = new TextFormat("_sans", 14, 0xFFFFFF);
        text.x = 24;
        text.y = 220;
        text.width = WIDTH - 48;
        text.height = HEIGHT - 270;
        text.multiline = true;
        text.wordWrap = true;
        addChild(text);
        show("waiting for _InitGameParams");
    }

    function onFrame(_):Void {
        frame++;
        bar.x = (frame * 4) % (WIDTH - 80);
    }
}
