// Connects the official MCP client to ondara-mcp-desk over stdio and checks the handshake, the
// tool list, one speech call and one refused call. Exits 0 only when every check holds.
import fs from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

function need(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

function check(holds, what) {
  if (!holds) throw new Error(`check failed: ${what}`);
}

const transport = new StdioClientTransport({
  command: need("ONDARA_MCP_DESK_BIN"),
  args: [],
  env: {
    ONDARA_BASE_URL: need("ONDARA_BASE_URL"),
    ONDARA_STATE_DIR: need("ONDARA_STATE_DIR"),
    HOME: process.env.HOME ?? "/nonexistent",
    PATH: process.env.PATH ?? "/usr/bin:/bin",
  },
  stderr: "inherit",
});
const client = new Client({ name: "ondara-sdk-check", version: "1.0.0" });

try {
  await client.connect(transport);
  check(client.getServerVersion()?.name === "ondara-mcp", "serverInfo.name is ondara-mcp");

  const { tools } = await client.listTools();
  check(tools.length === 25, `25 tools listed (got ${tools.length})`);

  const speech = await client.callTool({
    name: "text_to_speech",
    arguments: { input: "Checking the desk.", model: need("ONDARA_CHECK_MODEL"), voice: need("ONDARA_CHECK_VOICE") },
  });
  check(speech.isError === false, `text_to_speech succeeds: ${JSON.stringify(speech)}`);
  const path = speech.structuredContent?.artifact?.path;
  check(typeof path === "string" && fs.statSync(path).isFile(), "the speech artifact is a file");

  let refused = null;
  try {
    await client.callTool({ name: "get_voice", arguments: {} });
  } catch (error) {
    refused = error;
  }
  check(refused !== null && refused.code === -32602, `get_voice without arguments is -32602 (${refused})`);
  console.log("mcp sdk check passed");
} catch (error) {
  console.error(String(error?.stack ?? error));
  process.exitCode = 1;
} finally {
  await client.close().catch(() => {});
}
