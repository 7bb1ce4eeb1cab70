// Starts the MCP entry an installer wrote into an agent tool's mcp.json the way the tool does:
// its command with its env over the client's default environment, through the official stdio
// transport. Lists the tools, reads the models and the capability manifest, makes one kept
// request, closes, and reports how the launcher ended. Exits 0 only when every check holds.
import fs from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

function check(holds, what) {
  if (!holds) throw new Error(`check failed: ${what}`);
}

const configPath = process.env.ONDARA_MCP_CONFIG;
check(Boolean(configPath), "ONDARA_MCP_CONFIG is set");
const entry = JSON.parse(fs.readFileSync(configPath, "utf8")).mcpServers?.ondara;
check(entry && typeof entry.command === "string", "the config holds the ondara entry");

const transport = new StdioClientTransport({
  command: entry.command,
  args: entry.args ?? [],
  env: entry.env,
  stderr: "inherit",
});
const client = new Client({ name: "ondara-launcher-check", version: "1.0.0" });
let exited = null;

try {
  await client.connect(transport);
  const child = transport._process;
  check(child !== undefined, "the launcher runs");
  const ended = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  console.log(`launcher pid ${transport.pid}`);

  const { tools } = await client.listTools();
  check(tools.length === 25, `25 tools listed (got ${tools.length})`);

  const models = await client.callTool({ name: "list_models", arguments: {} });
  check(models.isError === false, `list_models succeeds: ${JSON.stringify(models).slice(0, 400)}`);
  check(Array.isArray(models.structuredContent?.data), "list_models gives the data list");

  const manifest = await client.callTool({ name: "list_audio_capabilities", arguments: {} });
  check(manifest.isError === false, `list_audio_capabilities succeeds: ${JSON.stringify(manifest).slice(0, 400)}`);
  const view = manifest.structuredContent?.manifest_view;
  check(view === undefined || view === "slim", `the slim manifest (manifest_view ${view})`);

  // A writing request, which the engine's request audit keeps (its answer does not matter).
  await client.callTool({ name: "text_to_speech", arguments: { input: "Audit me.", model: "kokoro", voice: "af_heart" } });

  await client.close();
  exited = await ended;
  console.log(`launcher exited code ${exited.code} signal ${exited.signal}`);
  check(exited.code === 0 || exited.code === 143, `the launcher ends with 0 or 143 (${JSON.stringify(exited)})`);
  console.log("launcher sdk check passed");
} catch (error) {
  console.error(String(error?.stack ?? error));
  process.exitCode = 1;
  await client.close().catch(() => {});
}
