// What each rewrite does to typical input; the service answers exactly these texts.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PRESETS, followInstruction } from '../src/rewrite/index.js';

function table(fn: (text: string) => string, cases: Array<[string, string]>): void {
  for (const [input, expected] of cases) assert.equal(fn(input), expected, `for ${JSON.stringify(input)}`);
}

describe('Fix Grammar', () => {
  it('corrects capitals, "i", articles, doubled words, spacing and agreement', () =>
    table(PRESETS.GRAMMAR, [
      ['i has a apple. it are good', 'I have an apple. It is good'],
      ['this is is a example , with a error', 'This is an example, with an error'],
      ["i'm sure he don't know what i is doing", "I'm sure he doesn't know what I am doing"],
      ['they was late to a hour long meeting on friday', 'They were late to an hour long meeting on Friday'],
      ['we has a idea.she have an plan!you is right', 'We have an idea. She has a plan! You are right'],
      ['a user, an unit, a MRI, a SQL query, an URL, a honest man', 'A user, a unit, an MRI, an SQL query, a URL, an honest man'],
      ['i recieve alot of mail,it could of been worse', 'I receive a lot of mail, it could have been worse'],
    ]));

  it('leaves correct text and what only looks wrong alone', () =>
    table(PRESETS.GRAMMAR, [
      ['Does it have a user guide?', 'Does it have a user guide?'],
      ['Let them have it. He had had enough.', 'Let them have it. He had had enough.'],
      ['See e.g. the notes. Wait... what?', 'See e.g. the notes. Wait... what?'],
      ['iPhone sales are up. see example.com or notes.txt.', 'iPhone sales are up. See example.com or notes.txt.'],
      ['first line\n\nsecond line', 'First line\n\nSecond line'],
    ]));
});

describe('Casual', () => {
  it('contracts, loosens the greeting and the sign-off and uses everyday words', () =>
    table(PRESETS.CASUAL, [
      ['Hello team, I do not think we are ready.', "Hey team, I don't think we're ready."],
      ['Dear Anna,\nI would like to purchase approximately ten. Thank you.\nBest regards,\nTom',
        "Hey Anna,\nI'd like to buy about ten. Thanks.\nCheers,\nTom"],
      ['It is not done and I have been busy. I cannot stay.', "It isn't done and I've been busy. I can't stay."],
    ]));

  it('keeps full forms where a contraction would be wrong', () =>
    table(PRESETS.CASUAL, [
      ['Yes, I am. That is what it is.', "Yes, I am. That's what it is."],
      ['I have a car.', 'I have a car.'],
    ]));
});

describe('Professional', () => {
  it('expands contractions, removes slang and formalises greeting and sign-off', () =>
    table(PRESETS.PROFESSIONAL, [
      ["hey guys, i'm gonna be late lol. can't make it asap, thx!!!",
        'Hello everyone, I am going to be late. Cannot make it as soon as possible, thank you!'],
      ["We won't ship it, it's kinda broken and we don't wanna rush :)",
        'We will not ship it, it is somewhat broken and we do not want to rush'],
      ["Hi Sam,\nu should've seen it btw\ncheers", 'Hello Sam,\nYou should have seen it by the way\nKind regards'],
    ]));
});

describe('Email', () => {
  it('wraps the text in a greeting and a sign-off, closing its sentences', () =>
    table(PRESETS.EMAIL, [
      ['can we move the meeting to friday', 'Hello,\n\nCan we move the meeting to Friday?\n\nBest regards,\n[Your name]'],
      ['Hi John, the report is ready\nthanks\nMaria', 'Hello John,\n\nThe report is ready.\n\nBest regards,\nMaria'],
      ['Dear Ms. Smith,\nthe invoice is attached\n\nit is due in may',
        'Dear Ms. Smith,\n\nThe invoice is attached.\n\nIt is due in may.\n\nBest regards,\n[Your name]'],
    ]));
});

describe('Shorten', () => {
  it('drops filler and hedges and condenses wordy phrases', () =>
    table(PRESETS.SHORTEN, [
      ['I just wanted to let you know that I think we should really make a decision in order to finish the very important project in the near future.',
        'We should decide to finish the important project soon.'],
      ['In my opinion, it is basically a very old house.', 'It is an old house.'],
      ['I was wondering if you could send me the file.', 'Could you send me the file?'],
      ['Due to the fact that the majority of users are able to log in, it is actually fine.',
        'Because most users can log in, it is fine.'],
    ]));
});

describe('AI Prompt', () => {
  it('turns a request into a task with its context and requirements', () =>
    table(PRESETS.AI_PROMPT, [
      ['i need a python script that renames all the files in a folder by date, it should skip hidden files. I have photos from many trips. dont touch subfolders',
        'Task: Write a Python script that renames all the files in a folder by date.\n\n' +
        'Context:\n- I have photos from many trips.\n\n' +
        "Requirements:\n- Skip hidden files.\n- Don't touch subfolders.\n\n" +
        'Respond with the finished result only, without explanations.'],
      ['can you write a poem about autumn', 'Task: Write a poem about autumn.\n\nRespond with the finished result only, without explanations.'],
      ['I want to learn spanish in three months. it must be free',
        'Task: Help me learn Spanish in three months.\n\nRequirements:\n- Be free.\n\nRespond with the finished result only, without explanations.'],
      ['what is the capital of france',
        'Task: Answer this question: What is the capital of France?\n\nAnswer directly and briefly; say so if you are not sure.'],
      ['i has a apple. it are good',
        'Task: Help me with the following.\n\nContext:\n- I have an apple.\n- It is good.\n\nRespond with the finished result only, without explanations.'],
    ]));
});

describe('free instructions', () => {
  it('applies the commands they name, and a paraphrase labelled with the instruction otherwise', () => {
    const cases: Array<[string, string, string]> = [
      ['hello world. this is fine', 'uppercase', 'HELLO WORLD. THIS IS FINE'],
      ['Hello World', 'Make it LOWERCASE please', 'hello world'],
      ['First point. Second point? third', 'bullet points', '- First point\n- Second point?\n- third'],
      ['one\ntwo', 'as a numbered list', '1. one\n2. two'],
      ['Hello, world! Quick test of string theory.', 'translate to pig latin', 'Ellohay, orldway! Ickquay esttay ofway ingstray eorythay.'],
      ['we need a fix. it is urgent', 'bullet points in uppercase', '- WE NEED A FIX\n- IT IS URGENT'],
      ['i has a apple', 'fix the grammar', 'I have an apple'],
      ['I just really think it is very good.', 'make it shorter', 'It is good.'],
      ['the lord of the rings', 'title case', 'The Lord of the Rings'],
      ['i has a big problem', 'make it sound like a pirate', 'Rewritten for "make it sound like a pirate":\nI have a large issue'],
    ];
    for (const [text, instruction, expected] of cases) {
      assert.equal(followInstruction(text, instruction), expected, `${instruction}: ${text}`);
    }
  });
});
