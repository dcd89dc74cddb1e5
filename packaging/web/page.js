// The page around the game: starts the program on the canvas with the menu picture among its
// files, shows its standard output in the console panel, ends it from the close control and,
// once it has ended, says so and offers a new game.
'use strict';

(function () {
    const ecran = document.getElementById('ecran');
    const mesaj = document.getElementById('mesaj');
    const mesajText = document.getElementById('mesaj-text');
    const jocNou = document.getElementById('joc-nou');
    const inchide = document.getElementById('inchide');
    const consola = document.getElementById('consola');
    const liniiMax = 2000; // a long session's output is not kept forever

    let program = null; // the running program's module, from the moment it is made
    let stare = 'porneste'; // porneste, ruleaza, inchide (asked to end), gata

    // A line in the console panel, as a terminal shows it, and in the browser's console.
    function scrie(text, fel) {
        if (fel === 'err') console.error(text);
        else console.log(text);
        const jos = consola.scrollTop + consola.clientHeight >= consola.scrollHeight - 4;
        const linie = document.createElement('div');
        linie.textContent = text;
        if (fel) linie.className = fel;
        consola.appendChild(linie);
        while (consola.childElementCount > liniiMax) consola.firstElementChild.remove();
        if (jos) consola.scrollTop = consola.scrollHeight; // follows the output unless read back
    }

    function arata(text, cuJocNou) {
        mesajText.textContent = text;
        jocNou.hidden = !cuJocNou;
        mesaj.hidden = false;
        if (cuJocNou) jocNou.focus();
    }

    function sfarsit(text, linie) {
        if (stare === 'gata') return;
        stare = 'gata';
        program = null;
        inchide.disabled = true;
        scrie(linie, 'pagina');
        arata(text, true);
    }

    // The picture the menu shows, from beside the page; without it the menu is black.
    async function citesteFundalul() {
        try {
            const raspuns = await fetch('background.jpg');
            if (!raspuns.ok) return null;
            return new Uint8Array(await raspuns.arrayBuffer());
        } catch (e) {
            return null;
        }
    }

    // Asks the program to end with status 0, which it does whatever it is doing, as when its
    // window's close control is used; one still loading ends as soon as it starts.
    function cereInchiderea() {
        if (stare === 'gata' || stare === 'inchide') return;
        stare = 'inchide';
        if (program) program.xsi0Close();
    }

    async function porneste() {
        stare = 'porneste';
        inchide.disabled = false;
        arata('Se incarca jocul...', false);
        // Each run draws on a canvas of its own, without what the last one left on its element.
        const vechi = document.getElementById('canvas');
        const canvas = vechi.cloneNode(false);
        vechi.replaceWith(canvas);

        if (typeof window.createXsi0 !== 'function') {
            sfarsit('Jocul nu a putut porni.', 'xsi0.js nu a putut fi citit');
            return;
        }
        const fundal = await citesteFundalul();
        // The object given is the program's module from here on, its close already there.
        const modul = {
            canvas: canvas,
            print: (text) => scrie(text),
            printErr: (text) => scrie(text, 'err'),
            preRun: [(modul) => {
                if (fundal) modul.FS.writeFile('background.jpg', fundal);
            }],
            onExit: (cod) =>
                sfarsit('Jocul s-a terminat. Codul de iesire: ' + cod + '.',
                        '[programul s-a terminat cu codul de iesire ' + cod + ']'),
            onAbort: () =>
                sfarsit('Jocul s-a oprit din cauza unei erori.',
                        '[programul s-a oprit din cauza unei erori]'),
        };
        try {
            const gata = window.createXsi0(modul);
            program = modul;
            if (stare === 'inchide') program.xsi0Close();
            await gata;
        } catch (e) {
            scrie(String(e), 'err');
            sfarsit('Jocul nu a putut porni.', '[programul nu a putut porni]');
            return;
        }
        if (stare === 'porneste') {
            stare = 'ruleaza';
            mesaj.hidden = true;
        }
    }

    inchide.addEventListener('click', cereInchiderea);
    jocNou.addEventListener('click', () => {
        scrie('[joc nou]', 'pagina');
        porneste();
    });
    // The game's presses are its own: no text selection or menu of the browser's over it.
    ecran.addEventListener('contextmenu', (e) => e.preventDefault());
    porneste();
})();
