// The pac-resolver peer (node): `waypost pac --urls` done with the npm
// packages pac-resolver (7.x) and @tootallnate/quickjs-emscripten, installed
// in MODULES (npm install --prefix MODULES pac-resolver@7
// @tootallnate/quickjs-emscripten@0.23). Prints FindProxyForURL's answer for
// each URL of the file, one a line.
//
//   node pac_resolver_urls.mjs MODULES SCRIPT_FILE URLS_FILE
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const [modules, script, urls] = process.argv.slice(2);
const require = createRequire(modules.replace(/\/?$/, "/"));
const { createPacResolver } = require("pac-resolver");
const { getQuickJS } = require("@tootallnate/quickjs-emscripten");

const find = createPacResolver(await getQuickJS(), readFileSync(script, "utf8"));
const answers = [];
for (const url of readFileSync(urls, "utf8").split("\n")) {
  if (url === "" || url.startsWith("#")) continue;
  answers.push(await find(url));
}
process.stdout.write(answers.join("\n") + "\n");
