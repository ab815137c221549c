// gio_lookup.c in gjs: a process that runs SpiderMonkey itself, so Waypost
// must run proxy scripts in its runner process.
const {Gio, GLib, GObject} = imports.gi;

const resolver = Gio.ProxyResolver.get_default();
print(GObject.type_name(resolver.constructor.$gtype));
for (const uri of ARGV)
    print(resolver.lookup(uri, null).join(' '));
if (ARGV.length > 0) {
    const loop = new GLib.MainLoop(null, false);
    resolver.lookup_async(ARGV[0], null, (source, result) => {
        print(source.lookup_finish(result).join(' '));
        loop.quit();
    });
    loop.run();
}
