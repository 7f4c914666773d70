import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { attachProbe, launchApp, type RunningApp } from "../harness";

// This machine has no Bluetooth adapter: the real stack must answer with a sentence (or an empty
// list), never bring the host down.
const BLUETOOTH_ERROR =
  /^(Aucun adaptateur Bluetooth détecté\.|Bluetooth indisponible: .+|Recherche Bluetooth impossible: .+)$/;

describe("printers on local links", () => {
  let app: RunningApp;
  let call: Awaited<ReturnType<typeof attachProbe>>;

  beforeAll(async () => {
    app = await launchApp();
    await app.page.waitForSelector("#root > *");
    call = await attachProbe(app.page);
  });
  afterAll(() => app?.stop());

  it("answers Bluetooth calls without an adapter", async () => {
    const listed = await call("bluetooth_list_printers");
    if (listed.ok) expect(listed.payload).toEqual([]);
    else expect(listed.payload).toMatch(BLUETOOTH_ERROR);

    const printed = await call("bluetooth_print", {
      deviceId: "00:1B:44:11:3A:B7",
      data: [27, 64],
    });
    expect(printed.ok).toBe(false);
    expect(printed.payload).toMatch(
      /^(Aucun adaptateur Bluetooth détecté\.|Bluetooth indisponible: .+|Recherche Bluetooth impossible: .+|Imprimante Bluetooth introuvable\. Vérifiez qu'elle est allumée et à portée\.)$/,
    );
    expect(app.process.exitCode).toBeNull();
  });

  it("lists no USB printer here and fails to print to an absent one with a sentence", async () => {
    const listed = await call("usb_list_printers");
    if (listed.ok) expect(listed.payload).toEqual([]);
    else expect(listed.payload).toMatch(/^USB indisponible: .+$/);

    const printed = await call("usb_print", {
      deviceId: "1-9:04b8:0202",
      data: [27, 64],
    });
    expect(printed).toEqual({
      ok: false,
      payload: listed.ok
        ? "Imprimante USB introuvable. Vérifiez qu'elle est branchée et allumée."
        : listed.payload,
    });
  });
});
